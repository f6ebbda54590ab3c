#pragma once

// The two windll calls wrapped for tests: what a listing reported, what an
// extraction produced, and what the password callback was asked.

#include "platform/Unzip.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zip_calls {

struct Message {
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    unsigned factor = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char flag = 0;
    std::string name;
    std::string method;
    unsigned long crc = 0;
    char encrypted = 0;
};

struct Listing {
    int result = -1;
    ArchiveDetail detail = ArchiveDetail::Ok; // Wiz_LastDetail right after the call
    std::vector<Message> entries;
    std::string printed; // what the call gave its print callback
    USERFUNCTIONS totals {};
};

Listing List(const std::string& path, const std::vector<std::string>& include = {},
             const std::vector<std::string>& exclude = {});

// How the password callback answers: with a password, or with a refusal code.
struct PasswordAnswer {
    std::string password;
    int refusal = 0; // non-zero: returned instead of a password
};

struct PasswordRequest {
    int size = 0;
    std::string entryName;
};

struct Extraction {
    bool ok = false;
    ArchiveDetail detail = ArchiveDetail::Ok; // Wiz_LastDetail right after the call
    std::string data;
    bool terminated = false; // a NUL after the data
    std::vector<PasswordRequest> requests;
};

// Wiz_AttachArchive's answer as the detail it stands for.
ArchiveDetail Attach(const std::string& path);

// answer empty: no password callback at all.
Extraction Extract(const std::string& path, const std::string& pattern,
                   const std::optional<PasswordAnswer>& answer = std::nullopt);

} // namespace zip_calls
