/*
 * Keeps an ordered list of name and factory pairs under one mutex. Lookups scan the list and
 * compare names case-insensitively for ASCII, so "tentclas" finds a class registered as
 * "TEntClas".
 */
#include "object.h"

#include <algorithm>

#include "text.h"

namespace wd::base {

void ClassRegistry::Register(std::string name, Factory factory) {
  const std::lock_guard lock(mutex_);
  const bool known = std::any_of(entries_.begin(), entries_.end(),
                                 [&](const auto& e) { return SameTextAscii(e.first, name); });
  if (!known) entries_.emplace_back(std::move(name), std::move(factory));
}

bool ClassRegistry::IsRegistered(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return SameTextAscii(e.first, name); });
}

std::unique_ptr<TObject> ClassRegistry::Create(std::string_view name) const {
  Factory factory;
  {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const auto& e) { return SameTextAscii(e.first, name); });
    if (it == entries_.end()) return nullptr;
    // The factory is copied and called after the lock is released, so a factory that itself uses
    // the registry does not block on the non-recursive mutex.
    factory = it->second;
  }
  return factory();
}

}  // namespace wd::base
