// How the header of an area declares the area's operations from the rows
// (bridge/common/rows.def): for the area `items`,
//
//   #include "bridge/common/area_rows.h"
//
//   namespace wd::bridge::items {
//   #define JVAPI_AREA_items JVAPI_THIS_AREA
//   #include "bridge/common/area_rows.def"
//   #undef JVAPI_AREA_items
//   }  // namespace wd::bridge::items
//
// declares in that namespace the function of each row whose area is `items`, with the
// signature of the row's answer column. A function two rows name is declared twice, which
// C++ allows.
#pragma once

#include <string>

namespace wd::bridge {
class Reply;
}  // namespace wd::bridge

// The signature of an operation that answers now, later or on a worker (rows.def).
#define JVAPI_SIGNATURE_now(function) std::string function(const std::string& data)
#define JVAPI_SIGNATURE_worker(function) std::string function(const std::string& data)
#define JVAPI_SIGNATURE_later(function) \
  void function(const std::string& data, const ::wd::bridge::Reply& reply)

// JVAPI_IN_AREA(area, text...): the text when JVAPI_AREA_<area> is defined as
// JVAPI_THIS_AREA, nothing otherwise. A JVAPI_AREA_<area> that is not defined stays one
// argument of JVAPI_SECOND, which then picks JVAPI_DROP; the defined one expands to two
// arguments and puts JVAPI_KEEP in second place.
#define JVAPI_THIS_AREA ~, JVAPI_KEEP
#define JVAPI_KEEP(...) __VA_ARGS__
#define JVAPI_DROP(...)
#define JVAPI_SECOND(first, second, ...) second
#define JVAPI_CHOOSE(...) JVAPI_SECOND(__VA_ARGS__)
#define JVAPI_IN_AREA(area, ...) JVAPI_CHOOSE(JVAPI_AREA_##area, JVAPI_DROP, ~)(__VA_ARGS__)

#define JVAPI_DECLARE(area, function, answer) \
  JVAPI_IN_AREA(area, JVAPI_SIGNATURE_##answer(function);)
