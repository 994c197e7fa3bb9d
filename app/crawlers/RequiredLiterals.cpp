#include "app/crawlers/RequiredLiterals.h"

#include <algorithm>
#include <cstring>

namespace {

using Clause = std::vector<std::string>;
using Clauses = std::vector<Clause>;

// Thrown inside the reader on a construct it does not know.
struct Unknown {};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Of the clauses, the one whose shortest text is the longest: the one
// least likely to hold for any text.
const Clause& Best(const Clauses& clauses) {
  const Clause* best = &clauses.front();
  std::size_t bestShortest = 0;
  for (const Clause& c : clauses) {
    std::size_t shortest = c.front().size();
    for (const std::string& t : c) shortest = std::min(shortest, t.size());
    if (shortest > bestShortest || (shortest == bestShortest && c.size() < best->size())) {
      best = &c;
      bestShortest = shortest;
    }
  }
  return *best;
}

// A recursive reader of PCRE's syntax, as far as uap-core's rules use it.
class Reader {
 public:
  explicit Reader(const std::string& regex) : re_(regex) {}

  Clauses Whole() {
    Clauses clauses = Alternation();
    if (pos_ != re_.size()) throw Unknown();
    return clauses;
  }

 private:
  enum class Kind {
    kLiteral,  // one byte, `c`
    kOther,    // one byte of a class, or anything
    kEmpty,    // an anchor: no byte
    kGroup,    // `inner`
  };
  struct Atom {
    explicit Atom(Kind k, char byte = 0) : kind(k), c(byte) {}
    Kind kind;
    char c;
    Clauses inner;
  };

  bool More() const { return pos_ < re_.size(); }
  char Next() {
    if (!More()) throw Unknown();
    return re_[pos_++];
  }
  bool Eat(char c) {
    if (!More() || re_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Alternatives: a text holds a text of the best clause of one of them.
  Clauses Alternation() {
    std::vector<Clauses> alternatives{Sequence()};
    while (Eat('|')) alternatives.push_back(Sequence());
    if (alternatives.size() == 1) return alternatives.front();
    Clause any;
    for (const Clauses& a : alternatives) {
      if (a.empty()) return Clauses();
      const Clause& best = Best(a);
      any.insert(any.end(), best.begin(), best.end());
    }
    return Clauses{any};
  }

  Clauses Sequence() {
    Clauses clauses;
    std::string run;  // the bytes that follow one another in every match
    auto flush = [&] {
      if (run.size() >= 2) clauses.push_back(Clause{run});
      run.clear();
    };
    while (More() && re_[pos_] != '|' && re_[pos_] != ')') {
      Atom atom = ReadAtom();
      bool once = true;
      const int least = Quantifier(&once);
      if (atom.kind == Kind::kLiteral && least > 0) {
        run += atom.c;
        if (once) continue;
        // Repeated: its last copy is still followed by what comes next.
        flush();
        run = std::string(1, atom.c);
        continue;
      }
      flush();
      if (atom.kind == Kind::kGroup && least > 0) clauses.insert(clauses.end(), atom.inner.begin(), atom.inner.end());
    }
    flush();
    return clauses;
  }

  Atom ReadAtom() {
    const char c = Next();
    switch (c) {
      case '(': {
        if (Eat('?') && !Eat(':')) throw Unknown();
        Atom group{Kind::kGroup};
        group.inner = Alternation();
        if (!Eat(')')) throw Unknown();
        return group;
      }
      case '[':
        return ReadClass();
      case '\\':
        return ReadEscape();
      case '.':
        return Atom{Kind::kOther};
      case '^':
      case '$':
        return Atom{Kind::kEmpty};
      case '*':
      case '+':
      case '?':
      case '{':
        throw Unknown();
      default:
        return Atom{Kind::kLiteral, Lower(c)};
    }
  }

  Atom ReadEscape() {
    const char c = Next();
    if (!IsAlnum(c)) return Atom{Kind::kLiteral, Lower(c)};
    if (std::strchr("dDsSwW", c) != nullptr) return Atom{Kind::kOther};
    if (c == 'b' || c == 'B') return Atom{Kind::kEmpty};
    throw Unknown();
  }

  // A class is one known byte only when all its members are one letter
  // in either case, or one byte.
  Atom ReadClass() {
    const bool negated = Eat('^');
    std::string members;
    bool other = negated;
    for (bool first = true;; first = false) {
      char c = Next();
      if (c == ']' && !first) break;
      if (c == '\\') {
        c = Next();
        if (IsAlnum(c)) {
          if (std::strchr("dDsSwW", c) == nullptr) throw Unknown();
          other = true;
        }
      } else if (c == '[' && More() && std::strchr(":.=", re_[pos_]) != nullptr) {
        throw Unknown();  // a POSIX class
      } else if (c == '-') {
        other = true;  // a range, or a dash: read no further
      }
      members += Lower(c);
    }
    if (other || members.find_first_not_of(members.front()) != std::string::npos) return Atom{Kind::kOther};
    return Atom{Kind::kLiteral, members.front()};
  }

  // The least number of times the atom just read occurs; `once`: at most
  // once too. An atom with no quantifier occurs once.
  int Quantifier(bool* once) {
    int least = 1;
    if (Eat('?')) {
      least = 0;
    } else if (Eat('*')) {
      least = 0;
      *once = false;
    } else if (Eat('+')) {
      *once = false;
    } else if (Eat('{')) {
      least = Number();
      const int most = Eat(',') ? (More() && re_[pos_] == '}' ? -1 : Number()) : least;
      if (!Eat('}')) throw Unknown();
      *once = most == 1;
    } else {
      return least;
    }
    if (!Eat('?')) Eat('+');  // lazy or possessive: the same bytes
    return least;
  }

  int Number() {
    if (!More() || re_[pos_] < '0' || re_[pos_] > '9') throw Unknown();
    int n = 0;
    while (More() && re_[pos_] >= '0' && re_[pos_] <= '9') n = std::min(n * 10 + (re_[pos_++] - '0'), 1 << 20);
    return n;
  }

  const std::string& re_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::vector<std::string>> RequiredLiterals(const std::string& regex) {
  try {
    return Reader(regex).Whole();
  } catch (const Unknown&) {
    return {};
  }
}
