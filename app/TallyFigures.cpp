/*
 * Walks a serialized tally field by field to get its row count and the sum of its hits, without
 * keeping the texts.
 */
#include "app/TallyFigures.h"

#include <cstring>

#include "host/HostError.h"
#include "host/Serialize.h"

namespace {

// The stream's tags: the version, a number, a text's length, a text.
const unsigned char kVersionTag = 0, kNumberTag = 1, kLengthTag = 2, kTextTag = 3;

std::uint32_t Number(Serialize& stream, unsigned char tag) {
  std::uint32_t v = 0;
  stream.Read(tag, &v, sizeof v);
  return v;
}

}  // namespace

bool TallyFigures::Read(const std::vector<unsigned char>& bytes, TallyFigures& figures) {
  Serialize stream(bytes);
  TallyFigures read;
  try {
    Number(stream, kVersionTag);
    if (Number(stream, kNumberTag) != 0) Number(stream, kNumberTag);  // the default value, when there is one
    const std::uint32_t pairs = Number(stream, kNumberTag);
    std::vector<unsigned char> text;
    for (std::uint32_t i = 0; i < pairs; ++i) {
      const std::uint32_t length = Number(stream, kLengthTag);
      // Checked before the resize, so that a damaged length cannot ask for up to 4 GiB.
      if (length > stream.Remaining()) return false;
      text.resize(length);
      stream.Read(kTextTag, text.data(), length);
      read.hits += Number(stream, kNumberTag);
    }
    read.rows = pairs;
  } catch (const HostError&) {
    return false;
  }
  // Bytes left over mean that the stream is not a tally of this form.
  if (!stream.AtEnd()) return false;
  // Assigned only here, so the caller's figures stay as they were whenever false is returned.
  figures = read;
  return true;
}
