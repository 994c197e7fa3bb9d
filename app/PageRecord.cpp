/*
 * Keeps in the state file which report page a run wrote, so that a later run with nothing new can
 * leave that page alone. The page ends with a line holding a token, and the entry holds the same
 * token, a checksum of the settings and the page's path. StillInPlace compares the end of the file
 * at that path with the line the token gives.
 */
#include "app/PageRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "host/HostError.h"

namespace {

const char kName[] = "page";

// Low byte first whatever the machine's own order: 0x0102 becomes 02 01 and six zero bytes.
void Put(std::vector<unsigned char>& out, std::uint64_t v) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

std::uint64_t Get(const std::vector<unsigned char>& in, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

PageRecord PageRecord::FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  PageRecord record;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kPage) continue;
    // Two numbers of 8 bytes come first; whatever follows them is the path.
    if (e.name != kName || e.payload.size() < 16) {
      throw HostError("state file " + fileName + " holds a damaged page record; it was left unchanged");
    }
    record.token = Get(e.payload, 0);
    record.settings = Get(e.payload, 8);
    record.path.assign(e.payload.begin() + 16, e.payload.end());
  }
  return record;
}

StateFile::Entry PageRecord::ToEntry() const {
  StateFile::Entry e{StateFile::kPage, kName, {}};
  Put(e.payload, token);
  Put(e.payload, settings);
  e.payload.insert(e.payload.end(), path.begin(), path.end());
  return e;
}

std::uint64_t PageRecord::NewToken() {
  std::random_device device;
  std::uint64_t token = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  // Where the device gives little, the clock still tells runs apart.
  token ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Zero is kept free because StillInPlace takes it to mean that there is no page.
  return token == 0 ? 1 : token;
}

std::string PageRecord::LastLine(std::uint64_t token) {
  char line[64];
  std::snprintf(line, sizeof line, "<!-- tarnwell page %016llx -->\n", static_cast<unsigned long long>(token));
  return line;
}

bool PageRecord::StillInPlace() const {
  if (token == 0 || path.empty()) return false;
  const std::string expected = LastLine(token);
  // O_NONBLOCK keeps the open from waiting for a writer if the path is now a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string tail(expected.size(), '\0');
  const off_t end = ::lseek(fd, 0, SEEK_END);
  // A failed seek gives -1 and fails this test too. For a page of 5000 bytes the read starts at
  // 4960.
  const bool read = end >= static_cast<off_t>(expected.size()) &&
                    ::pread(fd, &tail[0], tail.size(), end - static_cast<off_t>(tail.size())) ==
                        static_cast<ssize_t>(tail.size());
  ::close(fd);
  return read && tail == expected;
}

// The order of the texts counts, so PageSettings sorts the filters. Changing the steps here makes
// stored checksums differ, and the page is then written again.
std::uint64_t SettingsChecksum(const std::vector<std::string>& texts) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::string& text : texts) {
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xffu) * 1099511628211ull;  // ends each text, so that "ab","c" differs from "a","bc"
  }
  return h;
}
