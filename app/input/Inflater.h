#ifndef TARNWELL_APP_INPUT_INFLATER_H_
#define TARNWELL_APP_INPUT_INFLATER_H_

#include <cstddef>
#include <memory>
#include <string>

// Inflates gzip members with one library (ISA-L or zlib), for the one loop
// over a file's members that LogSource keeps: the loop finds the members
// and refills the input, an inflater only turns compressed bytes into
// content. Not for two threads at once.
class Inflater {
 public:
  // The bytes an inflater takes and the room it fills, which Inflate moves
  // on past what it took and what it made.
  struct Flow {
    unsigned char* in = nullptr;
    std::size_t inLeft = 0;
    unsigned char* out = nullptr;
    std::size_t outLeft = 0;
  };
  enum Outcome {
    kGoOn,       // more to inflate: more input or more room
    kMemberEnd,  // a member ended, its check and length right
    kDamaged,    // not a gzip member, or a damaged one: `why` says how
  };

  virtual ~Inflater() = default;
  // REQUIRES: flow.inLeft > 0 and flow.outLeft > 0. Throws std::bad_alloc
  // when the library runs out of memory.
  virtual Outcome Inflate(Flow& flow, std::string& why) = 0;
  // Makes it ready for the next member.
  virtual void Reset() = 0;
};

// The inflater of this build's library; `name` names the input in the
// HostError thrown when the library cannot start.
std::unique_ptr<Inflater> MakeInflater(const std::string& name);

// That library: "ISA-L (igzip)" where it was found when the program was
// built, else "zlib".
const char* GzipInflaterName();

#endif  // TARNWELL_APP_INPUT_INFLATER_H_
