/*
 * Builds and reads the bytes of a state file: the magic, a 4-byte version and a 4-byte entry
 * count, then the entries, then a CRC-32 of all that comes before it. Storing encodes into pieces
 * and hands them to the atomic replace. Loading runs three steps whose order matters: the frame
 * and checksum are checked, then the entries are listed with their bounds, and only then are
 * payloads copied out. The later steps lean on the earlier ones and don't repeat their checks.
 */
#include "app/state/StateFile.h"

#include <zlib.h>

#include <cstring>
#include <set>

#include "app/files/FileIO.h"
#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

const char kMagic[8] = {'T', 'A', 'R', 'N', 'W', 'E', 'L', 'L'};
// The magic, the version and the entry count. With the checksum, the smallest file that can pass
// is 20 bytes, one with no entries.
const std::size_t kHeaderSize = 8 + 4 + 4;
const std::size_t kChecksumSize = 4;

// Collects the fields between the payloads that go into the file as
// pieces of their own.
class Writer {
 public:
  void Number(std::uint64_t v, int width) { little_endian::AppendWidth(out_, v, width); }

  void Bytes(const void* p, std::size_t n) {
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    out_.insert(out_.end(), bytes, bytes + n);
  }

  // The swap leaves `out_` empty, so the same writer goes on collecting the fields that follow a
  // large payload.
  std::vector<unsigned char> Take() {
    std::vector<unsigned char> taken;
    taken.swap(out_);
    return taken;
  }

 private:
  std::vector<unsigned char> out_;
};

// A payload at least this large is written from its own memory; smaller
// ones are copied in with the fields around them, so that a state of many
// small entries takes few writes.
const std::size_t kOwnPiece = 64 << 10;

// Continues a running checksum, so pieces summed one after another give the same value as the
// whole file in one go. The length that zlib takes is a uInt, so long input goes in steps of at
// most 1 GiB: 2.5 GiB takes three calls, of 1, 1 and 0.5 GiB.
std::uint32_t Crc(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  uLong sum = crc;
  while (n > 0) {
    const uInt chunk = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
    sum = crc32(sum, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<std::uint32_t>(sum);
}

// Starts from zlib's initial value. With no bytes the loop never runs, so a null `p` is fine and
// the result is the seed for a running sum.
std::uint32_t Crc(const unsigned char* p, std::size_t n) {
  return Crc(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)), p, n);
}

// Reads the fields of a verified body, refusing anything that runs past
// its end.
class Reader {
 public:
  // Keeps references to `bytes` and `file`, so both must outlive the reader. `end` must not lie
  // past the end of `bytes`.
  Reader(const std::vector<unsigned char>& bytes, std::size_t end, const std::string& file)
      : bytes_(bytes), at_(0), end_(end), file_(file) {}

  std::uint64_t Number(int width, const char* what) {
    Need(static_cast<std::size_t>(width), what);
    const std::uint64_t v = little_endian::LoadWidth(bytes_.data() + at_, width);
    at_ += static_cast<std::size_t>(width);
    return v;
  }

  const unsigned char* Bytes(std::uint64_t n, const char* what) {
    // Compares with what is left instead of adding to `at_`: a damaged 8-byte length could make
    // the sum wrap and pass. `at_` never exceeds `end_` here, so the subtraction can't wrap.
    if (n > end_ - at_) Fail(std::string(what) + " of " + std::to_string(n) + " bytes runs past the end");
    const unsigned char* p = bytes_.data() + at_;
    at_ += static_cast<std::size_t>(n);
    return p;
  }

  std::size_t Offset() const { return at_; }
  // Doesn't check the end: use it only over bytes already known to be there, such as the header
  // once the file's size has been checked.
  void Skip(std::size_t n) { at_ += n; }

  [[noreturn]] void Fail(const std::string& why) const {
    throw HostError("state file " + file_ + " is damaged at offset " + std::to_string(at_) + ": " + why +
                    "; it was left unchanged");
  }

 private:
  void Need(std::size_t n, const char* what) {
    if (n > end_ - at_) Fail(std::string("the file ends inside ") + what);
  }

  const std::vector<unsigned char>& bytes_;
  std::size_t at_;
  std::size_t end_;
  const std::string& file_;
};

}  // namespace

// Joining the pieces in order gives the file. For one entry with a 100000-byte payload there are
// three: the header with the entry's fields, the payload itself, and the checksum alone. If that
// payload had 1000 bytes, everything would be one piece.
std::vector<std::vector<unsigned char>> StateFile::EncodePieces(std::vector<Entry> entries, std::uint32_t version) {
  std::vector<std::vector<unsigned char>> pieces;
  std::uint32_t crc = Crc(nullptr, 0);
  // Pieces must be added in file order, since the checksum runs on from one to the next.
  auto add = [&pieces, &crc](std::vector<unsigned char> piece) {
    crc = Crc(crc, piece.data(), piece.size());
    pieces.push_back(std::move(piece));
  };
  Writer fields;
  fields.Bytes(kMagic, sizeof kMagic);
  fields.Number(version, 4);
  fields.Number(entries.size(), 4);
  for (Entry& e : entries) {
    fields.Number(e.kind, 1);
    fields.Number(e.name.size(), 4);
    fields.Bytes(e.name.data(), e.name.size());
    fields.Number(e.payload.size(), 8);
    if (e.payload.size() < kOwnPiece) {
      fields.Bytes(e.payload.data(), e.payload.size());
    } else {
      // The fields collected so far, this payload's length among them, must go out before the
      // payload.
      add(fields.Take());
      add(std::move(e.payload));
    }
    // Frees a payload that was copied into the fields at once; clear() would keep its memory until
    // all entries were encoded.
    std::vector<unsigned char>().swap(e.payload);
  }
  std::vector<unsigned char> last = fields.Take();
  // Summed before the checksum is appended, because the checksum doesn't cover itself.
  crc = Crc(crc, last.data(), last.size());
  little_endian::Append32(last, crc);
  pieces.push_back(std::move(last));
  return pieces;
}

std::vector<unsigned char> StateFile::Encode(const std::vector<Entry>& entries, std::uint32_t version) {
  const std::vector<std::vector<unsigned char>> pieces = EncodePieces(entries, version);
  std::size_t size = 0;
  for (const std::vector<unsigned char>& piece : pieces) size += piece.size();
  std::vector<unsigned char> bytes;
  bytes.reserve(size);
  for (const std::vector<unsigned char>& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

std::vector<StateFile::Entry> StateFile::Decode(const std::vector<unsigned char>& bytes, const std::string& fileName,
                                                std::uint32_t* versionOut) {
  return DecodeInto(bytes, fileName, versionOut, nullptr);
}

std::vector<StateFile::Entry> StateFile::Decode(std::vector<unsigned char>&& bytes, const std::string& fileName,
                                                std::uint32_t* versionOut) {
  // `bytes` has a name here and so binds as an ordinary reference: the same vector is both what is
  // read and the owner whose memory is taken.
  return DecodeInto(bytes, fileName, versionOut, &bytes);
}

namespace {

// The file's frame: its mark, its length and its checksum, which every
// format version ends with and so is checked first. Returns the format
// version; what follows the header up to the checksum is the entries.
std::uint64_t CheckedVersion(const std::vector<unsigned char>& bytes, const std::string& fileName) {
  const std::string refused = "state file " + fileName;
  // Compares only as much of the magic as the file has. A file holding just "TAR" is thus reported
  // as truncated, not as some other kind of file, and so is an empty one.
  const std::size_t known = bytes.size() < sizeof kMagic ? bytes.size() : sizeof kMagic;
  if (known > 0 && std::memcmp(bytes.data(), kMagic, known) != 0) {
    throw HostError(refused +
                    " is not a Tarnwell state file (it does not start with \"TARNWELL\")"
                    "; it was left unchanged");
  }
  // Must come before the subtraction below, which would wrap for a file of fewer than 4 bytes.
  if (bytes.size() < kHeaderSize + kChecksumSize) {
    throw HostError(refused + " is truncated: " + std::to_string(bytes.size()) +
                    " bytes, shorter than its header; it was left unchanged");
  }
  const std::size_t body = bytes.size() - kChecksumSize;
  const std::uint32_t stored = little_endian::Load32(bytes, body);
  if (stored != Crc(bytes.data(), body)) {
    throw HostError(refused + " is damaged or truncated: its checksum does not match its " +
                    std::to_string(bytes.size()) + " bytes; it was left unchanged");
  }
  Reader header(bytes, kHeaderSize, fileName);
  header.Skip(sizeof kMagic);
  const std::uint64_t version = header.Number(4, "the format version");
  if (version > StateFile::kFormatVersion) {
    throw HostError(refused + " has format version " + std::to_string(version) + ", newer than this program reads (" +
                    std::to_string(StateFile::kFormatVersion) + "); use a newer tarnwell. The file was left unchanged");
  }
  if (version == 0) header.Fail("format version 0 does not exist");
  return version;
}

// The entries' kinds and names, with where each one's payload lies and its
// length: the payloads are copied out only once the whole file is known to
// be sound.
struct EntryList {
  std::vector<StateFile::Entry> entries;
  // Offset in the file and length of each payload, at the same index as its entry in `entries`.
  std::vector<std::pair<std::size_t, std::size_t>> payloads;
};

EntryList ListEntries(const std::vector<unsigned char>& bytes, const std::string& fileName) {
  const std::size_t body = bytes.size() - kChecksumSize;
  Reader in(bytes, body, fileName);
  // The magic and the version were checked with the frame; reading goes on at the entry count.
  in.Skip(sizeof kMagic + 4);
  const std::uint64_t count = in.Number(4, "the entry count");
  EntryList list;
  // An entry is identified by kind and name together, so the same name may stand under two kinds.
  std::set<std::pair<std::uint8_t, std::string>> seen;
  for (std::uint64_t i = 0; i < count; ++i) {
    StateFile::Entry e;
    e.kind = static_cast<std::uint8_t>(in.Number(1, "an entry kind"));
    // The kinds run without a gap from the first to the last, so a range check is enough. A kind
    // added after kServer is refused until this bound moves with it.
    if (e.kind < StateFile::kInstance || e.kind > StateFile::kServer) {
      in.Fail("unknown entry kind " + std::to_string(e.kind));
    }
    const std::uint64_t nameLength = in.Number(4, "a name length");
    const unsigned char* name = in.Bytes(nameLength, "a name");
    e.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(nameLength));
    const std::uint64_t payloadLength = in.Number(8, "a payload length");
    const std::size_t at = in.Offset();
    // Called for its bounds check and to step over the payload; the copy is made later from the
    // offset noted above.
    in.Bytes(payloadLength, "a payload");
    list.payloads.emplace_back(at, static_cast<std::size_t>(payloadLength));
    // Must come before the push_back, which moves the name out of `e`.
    if (!seen.insert({e.kind, e.name}).second) in.Fail("the entry \"" + e.name + "\" appears twice");
    list.entries.push_back(std::move(e));
  }
  // The entries must end exactly where the checksum begins; leftover bytes mean that the count or
  // a length is wrong.
  if (in.Offset() != body) in.Fail(std::to_string(body - in.Offset()) + " bytes follow the last entry");
  return list;
}

// Copies each payload out of `bytes`. A large state is nearly all one
// instance's payload: with `owner` (the same bytes), that one moves to the
// front of the file's own memory, which it then keeps.
void CopyPayloads(const std::vector<unsigned char>& bytes, EntryList& list, std::vector<unsigned char>* owner) {
  std::vector<StateFile::Entry>& entries = list.entries;
  const auto& payloads = list.payloads;
  // The number of entries stands for "none chosen". Without an owner it stays so, and the loop
  // below copies every payload.
  std::size_t largest = entries.size();
  if (owner != nullptr) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (largest == entries.size() || payloads[i].second > payloads[largest].second) largest = i;
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == largest) continue;
    const unsigned char* p = bytes.data() + payloads[i].first;
    entries[i].payload.assign(p, p + payloads[i].second);
  }
  // Must come after the copies: `owner` is the same vector as `bytes`, and the move empties it.
  if (largest < entries.size()) {
    std::vector<unsigned char> taken = std::move(*owner);
    if (payloads[largest].second > 0) {
      // memmove, as the two ranges can overlap: 1000 bytes at offset 50 move to offset 0 across
      // themselves.
      std::memmove(taken.data(), taken.data() + payloads[largest].first, payloads[largest].second);
    }
    taken.resize(payloads[largest].second);
    entries[largest].payload = std::move(taken);
  }
}

}  // namespace

std::vector<StateFile::Entry> StateFile::DecodeInto(const std::vector<unsigned char>& bytes,
                                                    const std::string& fileName, std::uint32_t* versionOut,
                                                    std::vector<unsigned char>* owner) {
  const std::uint64_t version = CheckedVersion(bytes, fileName);
  if (versionOut != nullptr) *versionOut = static_cast<std::uint32_t>(version);
  EntryList list = ListEntries(bytes, fileName);
  CopyPayloads(bytes, list, owner);
  // A member of a local isn't moved on return by itself; without std::move all payloads would be
  // copied.
  return std::move(list.entries);
}

// Cleared first, so `entries` is empty both when the file doesn't exist and when decoding throws.
bool StateFile::Load(const std::string& path, std::vector<Entry>& entries) {
  entries.clear();
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, bytes, "state file")) return false;
  entries = Decode(std::move(bytes), path);
  return true;
}

// Writes the current format, whatever version the entries were loaded from.
void StateFile::Store(const std::string& path, std::vector<Entry> entries) {
  // The state holds the first bytes of every log (addresses, agents,
  // query strings): a new one is for its owner's eyes only.
  ReplaceFileAtomically(path, EncodePieces(std::move(entries)), "state file", BackupPath(path), Permissions::kPrivate);
}
