// Placeholder until the vocabulary tables land.
#include "xmlfx/Registry.h"

namespace ruv::xmlfx {
void RegisterAllNamespaces()
{
}
} // namespace ruv::xmlfx
