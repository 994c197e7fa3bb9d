#include "app/run/ReadStage.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

#include "app/files/Env.h"
#include "app/parse/W3cLine.h"

// The layout a W3C log has where the reading stage goes on in it.

std::shared_ptr<const W3cFields> ReadStage::FieldsBefore(const std::string& path, LogInput& in) {
  const std::uint64_t until = in.Offset();
  std::string directive;
  if (in.MayGrow()) {
    // The very file being read, by offset: whole lines up to the read point.
    std::vector<char> block(1 << 20);
    std::string carry;  // the start of a line that goes on in the next block
    for (std::uint64_t at = 0; at < until;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), until - at));
      const ssize_t got = Env::Get().Pread(in.Descriptor(), block.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;
      at += static_cast<std::uint64_t>(got);
      bytesBefore_ += static_cast<std::uint64_t>(got);
      carry.append(block.data(), static_cast<std::size_t>(got));
      const std::size_t whole = carry.rfind('\n') + 1;  // npos + 1 is 0: no whole line yet
      const std::string last = W3cFields::LastFieldsDirective(carry.data(), whole);
      if (!last.empty()) directive = last;
      carry.erase(0, whole);
    }
  } else if (path != "-") {
    // A compressed log is read through again from its start.
    LogInput again(path, options_.maxLine);
    again.Prefix();
    LogInput::Chunk chunk;
    std::uint64_t at = 0;
    while (at < until && again.ReadChunk(chunk)) {
      const std::size_t within = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, until - at));
      const std::string last = W3cFields::LastFieldsDirective(chunk.data.get(), within);
      if (!last.empty()) directive = last;
      at += chunk.size;
    }
    bytesBefore_ += again.RawBytesRead();
  } else {
    return fields_;  // standard input cannot be read again
  }
  if (directive.empty()) return nullptr;
  return std::make_shared<const W3cFields>(directive);
}
