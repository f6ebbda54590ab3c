// The one source of these tests that includes glib (through libgsf): it
// must not include Qt, whose "signals" keyword glib's headers use as a name.

#include "CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>

#include <stdexcept>

namespace opc_test {

namespace {

void WriteStreams(GsfOutfile* folder, const std::vector<CompoundStream>& streams)
{
    for (const CompoundStream& s : streams) {
        GsfOutput* child = gsf_outfile_new_child(folder, s.name.c_str(), FALSE);
        if (!child)
            throw std::runtime_error("gsf_outfile_new_child failed");
        gsf_output_write(child, s.data.size(), reinterpret_cast<const guint8*>(s.data.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
}

} // namespace

std::string MakeCompoundFile(const std::vector<CompoundStream>& streams, const std::string& subStorage,
                             const std::vector<CompoundStream>& subStreams)
{
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(memory);
    WriteStreams(root, streams);
    if (!subStorage.empty()) {
        GsfOutput* folder = gsf_outfile_new_child(root, subStorage.c_str(), TRUE);
        WriteStreams(GSF_OUTFILE(folder), subStreams);
        gsf_output_close(folder);
        g_object_unref(folder);
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root); // closing the compound file closed its sink too
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(gsf_output_size(memory)));
    g_object_unref(memory);
    return out;
}

} // namespace opc_test
