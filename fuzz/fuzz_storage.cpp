// Compound files as a host meets them: the input is the data of an embedded
// object part (word/embeddings/oleObject1.bin) of an otherwise fixed
// package, stored uncompressed so that mutations reach the compound file
// unchanged. The part's storage is asked for and walked: every element
// enumerated and stat'ed, every storage opened, every stream opened and read
// whole, and a few names looked up that the file may not hold.

#include "PackageWalk.h"
#include <zedivi/xmlfx/Library.h>

#include "support/PackageBuilder.h"
#include "text/Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kObjectPart = "word/embeddings/oleObject1.bin";
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";
const char kPackageRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Target=\"word/document.xml\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\"/>"
    "</Relationships>";
const char kDocument[] = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
const char kDocumentRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Target=\"embeddings/oleObject1.bin\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject\"/>"
    "</Relationships>";

void WritePackage(const std::uint8_t* data, std::size_t size)
{
    const zedivi_test::Entries entries = {
        {"[Content_Types].xml", kContentTypes, true},
        {"_rels/.rels", kPackageRels, true},
        {"word/document.xml", kDocument, true},
        {"word/_rels/document.xml.rels", kDocumentRels, true},
        {kObjectPart, std::string(reinterpret_cast<const char*>(data), size), true},
    };
    if (!zedivi_test::WriteZip(fuzz_walk::TempPackagePath(), entries).empty())
        std::abort();
}

void ReadStream(IStream* stream)
{
    STATSTG stat {};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_DEFAULT)))
        CoTaskMemFree(stat.pwcsName);
    fuzz_walk::ReadWhole(stream);
}

void WalkStorage(IStorage* root)
{
    static const OLECHAR kMissing[] = {'n', 'o', ' ', 's', 'u', 'c', 'h', 0};
    root->AddRef();
    std::vector<IStorage*> pending = {root};
    while (!pending.empty()) {
        IStorage* storage = pending.back();
        pending.pop_back();
        STATSTG self {};
        if (SUCCEEDED(storage->Stat(&self, STATFLAG_DEFAULT)))
            CoTaskMemFree(self.pwcsName);
        IStream* missing = nullptr;
        if (SUCCEEDED(storage->OpenStream(kMissing, nullptr, kRead, 0, &missing)) && missing)
            missing->Release();
        IEnumSTATSTG* elements = nullptr;
        if (SUCCEEDED(storage->EnumElements(0, nullptr, 0, &elements)) && elements) {
            STATSTG stat {};
            while (elements->Next(1, &stat, nullptr) == S_OK) {
                if (stat.type == STGTY_STORAGE) {
                    IStorage* child = nullptr;
                    if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, kRead, nullptr, 0, &child)) && child)
                        pending.push_back(child);
                } else {
                    IStream* stream = nullptr;
                    if (SUCCEEDED(storage->OpenStream(stat.pwcsName, nullptr, kRead, 0, &stream)) && stream) {
                        ReadStream(stream);
                        stream->Release();
                    }
                }
                CoTaskMemFree(stat.pwcsName);
            }
            elements->Release();
        }
        storage->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    _zedivi_Initialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WritePackage(data, size);
    rvn::OwnerPtr<ruv::opc::Package> package = fuzz_walk::OpenTempPackage();
    if (!package)
        return 0;
    ruv::opc::Part* part = package->GetPart(ruv::opc::Uri(zedivi::text::Widen(kObjectPart)));
    IStorage* storage = nullptr;
    if (part && part->GetStorage(&storage) == S_OK && storage) {
        WalkStorage(storage);
        storage->Release();
    }
    package->Close();
    return 0;
}
