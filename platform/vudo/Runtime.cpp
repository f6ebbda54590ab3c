// Loader notifications and the XML service.

#include "platform/Vudo.h"

#include <atomic>

namespace {
// Nesting depth of _XMLInitialize calls. The service has no global state of
// its own (each document is independent), so the count is all it keeps.
std::atomic<int> xmlServiceUsers {0};
} // namespace

extern "C" BOOL _XDllMainInit(HMODULE, DWORD, void*)
{
    return TRUE;
}

extern "C" HRESULT _XMLInitialize(int)
{
    ++xmlServiceUsers;
    return S_OK;
}

extern "C" HRESULT _XMLTerminate()
{
    int users = xmlServiceUsers.load();
    while (users > 0 && !xmlServiceUsers.compare_exchange_weak(users, users - 1)) {
    }
    return users > 0 ? S_OK : S_FALSE;
}
