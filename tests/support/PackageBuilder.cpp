#include "support/PackageBuilder.h"

#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <unistd.h>

namespace zedivi_test {

namespace {

// Adds one entry; returns its index, or -1 with libzip's error set.
zip_int64_t AddEntry(zip_t* archive, const Entry& e)
{
    const zip_flags_t encoding = e.rawName ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_UTF_8;
    if (!e.name.empty() && e.name.back() == '/')
        return zip_dir_add(archive, e.name.c_str(), encoding);
    zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    if (!source)
        return -1;
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, encoding | ZIP_FL_OVERWRITE);
    if (index < 0)
        zip_source_free(source);
    return index;
}

bool SetFields(zip_t* archive, zip_uint64_t index, const Entry& e)
{
    if (e.store && zip_set_file_compression(archive, index, ZIP_CM_STORE, 0) != 0)
        return false;
    if (!e.password.empty() && zip_file_set_encryption(archive, index, ZIP_EM_TRAD_PKWARE, e.password.c_str()) != 0)
        return false;
    if (e.mtime != 0 && zip_file_set_mtime(archive, index, static_cast<time_t>(e.mtime), 0) != 0)
        return false;
    return true;
}

std::string Failure(zip_t* archive, const std::string& what)
{
    std::string message = what + ": " + zip_strerror(archive);
    zip_discard(archive);
    return message;
}

std::string Attribute(const char* name, const char* value)
{
    return value ? std::string(" ") + name + "=\"" + value + "\"" : std::string();
}

} // namespace

std::string RelsXml(const std::vector<Rel>& rels)
{
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"") +
                      kRelationshipsNs + "\">";
    for (const Rel& r : rels) {
        xml += "<Relationship" + Attribute("Id", r.id) + Attribute("Type", r.type) + Attribute("Target", r.target) +
               Attribute("TargetMode", r.mode) + "/>";
    }
    return xml + "</Relationships>";
}

std::string ContentTypesXml(const std::vector<std::pair<std::string, std::string>>& overrides,
                            const std::vector<std::pair<std::string, std::string>>& defaults)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [extension, type] : defaults)
        xml += "<Default Extension=\"" + extension + "\" ContentType=\"" + type + "\"/>";
    xml += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    for (const auto& [name, type] : overrides)
        xml += "<Override PartName=\"" + name + "\" ContentType=\"" + type + "\"/>";
    return xml + "</Types>";
}

Entries MinimalPackage(Entries more)
{
    Entries entries = {
        {"[Content_Types].xml",
         ContentTypesXml({{"/word/document.xml",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"}})},
        {"_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"}})},
        {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"},
    };
    for (auto& e : more)
        entries.push_back(std::move(e));
    return entries;
}

std::string WriteZip(const std::string& path, const Entries& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, error);
        std::string message = "opening " + path + ": " + zip_error_strerror(&detail);
        zip_error_fini(&detail);
        return message;
    }
    for (const Entry& e : entries) {
        const zip_int64_t index = AddEntry(archive, e);
        if (index < 0)
            return Failure(archive, "adding " + e.name);
        if (!SetFields(archive, static_cast<zip_uint64_t>(index), e))
            return Failure(archive, "setting up " + e.name);
    }
    if (zip_close(archive) != 0)
        return Failure(archive, "writing " + path);
    return {};
}

PackageFile::PackageFile(const Entries& entries, const std::string& suffix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zedivi-package-XXXXXX" + suffix;
    const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        throw std::runtime_error("cannot make a file like " + pattern);
    close(fd);
    path_ = pattern;
    const std::string failure = WriteZip(path_, entries);
    if (!failure.empty()) {
        unlink(path_.c_str());
        throw std::runtime_error(failure);
    }
}

PackageFile::~PackageFile()
{
    unlink(path_.c_str());
}

} // namespace zedivi_test
