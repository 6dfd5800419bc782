// libwdFun.so: answers whether a key exists under HKEY_CLASSES_ROOT (see platform/os/registry.h
// for what exists here). wendrel links it by name, so the program does not start without it.
#pragma once

extern "C" {

// `key`: zero-terminated UTF-16 key path below the root, a leading "\" is ignored; null stands
// for the empty path (the root itself, which exists). True when the key exists. Reads the text
// during the call only, keeps no state, never throws; safe on any thread, also concurrently.
bool registryExit(const char16_t* key) noexcept;

}  // extern "C"
