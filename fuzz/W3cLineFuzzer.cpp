// Feeds arbitrary bytes to the W3C reader as a chunk of a W3C log, its
// #Fields: lines among them, parsed as a batch is. Every record lies inside
// the chunk, and the chunk's last directive is one of its lines.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/parse/ParsePipeline.h"
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LineBatch batch;
  batch.chunk.data = TakeChars(size + LogInput::Chunk::kReadAhead);
  std::copy(data, data + size, batch.chunk.data.get());
  batch.chunk.size = batch.chunk.capacity = size;
  batch.w3c = true;
  const std::string first = "#Fields: date time cs-uri-stem cs-uri-query sc-status cs-host";
  if (size > 0 && data[0] == 'x') batch.fields = std::make_shared<const W3cFields>(first);
  batch.Parse(LineFormat::Named(FormatKind::kW3c));
  for (const LineBatch::Line& line : batch.lines) {
    if (line.reason == nullptr) CheckRecord(line.record, batch.chunk.data.get(), size);
  }
  const std::string last = W3cFields::LastFieldsDirective(batch.chunk.data.get(), size);
  const std::string all(batch.chunk.data.get(), size);
  if (!last.empty() && (last.compare(0, 8, "#Fields:") != 0 || all.find(last) == std::string::npos)) std::abort();
  return 0;
}
