#ifndef FBX_FILL_LATER_ARRAY_H
#define FBX_FILL_LATER_ARRAY_H
// Arrays of plain values that grow only to be written wholly right after
// (or grow with their values: assign, push_back, resize with a value).
// Growing one leaves the new entries unset instead of zeroing them on the
// growing thread: the ranges that write them side by side then touch their
// fresh pages first, which costs much less than one thread touching them
// all, and no entry is written twice.
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
struct fbx_fill_later_allocator : std::allocator<T> {
  static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                "only plain values may be left unset");
  template <class U>
  struct rebind {
    typedef fbx_fill_later_allocator<U> other;
  };
  fbx_fill_later_allocator() = default;
  template <class U>
  fbx_fill_later_allocator(fbx_fill_later_allocator<U> const &) noexcept {}
  template <class U>
  void construct(U *) noexcept {}
  template <class U, class... arguments>
  void construct(U *pPlace, arguments &&...pArguments) {
    ::new ((void *)pPlace) U(std::forward<arguments>(pArguments)...);
  }
};

template <class T>
using fbx_fill_later_array = std::vector<T, fbx_fill_later_allocator<T>>;

#endif
