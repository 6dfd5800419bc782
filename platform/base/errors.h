// Exception types of the client. Failures inside the client are exceptions; the message is
// UTF-8 text meant for the user or the page (bridge answers carry it in "errmsg").
#pragma once

#include <stdexcept>
#include <string>

namespace wd::base {

// Root of every exception the client raises on purpose.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A position outside a list (property list, reference list, dataset).
class ListIndexError : public Error {
 public:
  explicit ListIndexError(long long index);
};

// An argument outside its allowed range (reference positions).
class ArgumentOutOfRangeError : public Error {
 public:
  ArgumentOutOfRangeError();
};

// A number that does not fit its target (integer conversions, negative byte counts).
class RangeError : public Error {
 public:
  RangeError();
  using Error::Error;
};

// Data ended early or is malformed (streams, packets).
class ReadError : public Error {
 public:
  ReadError();
  using Error::Error;
};

// Data that cannot be written in a form that reads back.
class WriteError : public Error {
 public:
  using Error::Error;
};

// A file or folder that cannot be created, opened, read or written.
class FileError : public Error {
 public:
  using Error::Error;
};

// An object is not of the class an operation needs.
class InvalidCastError : public Error {
 public:
  InvalidCastError();
};

// A silent abort: ends an operation without a message box.
class AbortError : public Error {
 public:
  AbortError();
};

}  // namespace wd::base
