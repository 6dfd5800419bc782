/*
 * Gives each fixed-message exception its text; ListIndexError puts the index in its text, so 5
 * gives "List index out of bounds (5)".
 */
#include "errors.h"

namespace wd::base {

ListIndexError::ListIndexError(long long index)
    : Error("List index out of bounds (" + std::to_string(index) + ")") {}

ArgumentOutOfRangeError::ArgumentOutOfRangeError() : Error("Argument out of range") {}

RangeError::RangeError() : Error("Range check error") {}

ReadError::ReadError() : Error("Stream read error") {}

InvalidCastError::InvalidCastError() : Error("Invalid class typecast") {}

AbortError::AbortError() : Error("Operation aborted") {}

}  // namespace wd::base
