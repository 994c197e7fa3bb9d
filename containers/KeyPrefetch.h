#ifndef TARNWELL_CONTAINERS_KEYPREFETCH_H_
#define TARNWELL_CONTAINERS_KEYPREFETCH_H_

namespace table_prefetch {

// Asks for a key's out-of-line text when the key type can say where it is
// (String's Prefetch); other keys live in their node.
template <class K>
auto Key(const K& key, int) -> decltype(key.Prefetch(), void()) {
  key.Prefetch();
}
template <class K>
void Key(const K&, long) {}

}  // namespace table_prefetch

#endif  // TARNWELL_CONTAINERS_KEYPREFETCH_H_
