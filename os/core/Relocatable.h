#pragma once

#include <type_traits>

namespace os {

// Whether a T may be moved to new storage bit for bit, with no constructor or destructor
// running. The containers move their elements that way, so they accept only such types.
// Trivially copyable types qualify; the project's own relocatable classes opt in by
// specialising this trait next to their definition.
template <typename T>
struct IsRelocatable : std::bool_constant<std::is_trivially_copyable_v<T>> {};

template <typename T>
inline constexpr bool isRelocatable = IsRelocatable<T>::value;

}
