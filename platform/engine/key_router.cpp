/*
 * Routes each key in order: the client's pre-key handler, then the page, then the client again
 * when WebKit hands the key back unused. The deques remember strokes by equality, since WebKit's
 * copy equals the original, and pressFate_ lets each release follow what happened to its press.
 */
#include "platform/engine/key_router.h"

#include <algorithm>
#include <utility>

namespace wd::engine {

bool KeyRouter::ViewKey(const KeyStroke& stroke, const KeyEvent& key) {
  auto sent = std::find_if(sentToPage_.begin(), sentToPage_.end(),
                           [&](const SentKey& k) { return k.stroke == stroke; });
  // A stroke equal to one sent earlier is WebKit's copy of a key the page left unused: its press
  // is marked unused, and ContainerKey will take the copy from forwarded_.
  if (sent != sentToPage_.end()) {
    // WebKit hands back a key the page did not use; let it travel on to the container.
    const auto press = pressFate_.find(stroke.hardwareKeycode);
    if (press != pressFate_.end()) press->second.unused = true;
    forwarded_.push_back(*sent);
    sentToPage_.erase(sent);
    Trim(forwarded_);
    return false;
  }
  if (!target_.Open()) return false;
  bool shortcut = false;
  if (target_.PreKey(key, shortcut)) return true;
  if (shortcut && target_.Key(key)) return true;
  if (!stroke.press) {
    // A release the client already saw as a shortcut is not raised again.
    if (!shortcut) ReleaseAfterItsPress(stroke.hardwareKeycode, key);
    return false;
  }
  sentToPage_.push_back({stroke, shortcut});
  Trim(sentToPage_);
  // A fresh serial per press makes a pending release check for an older press of the same key do
  // nothing.
  pressFate_[stroke.hardwareKeycode] = {++pressSerial_, false};
  return false;
}

bool KeyRouter::ContainerKey(const KeyStroke& stroke, const KeyEvent& key) {
  auto it = std::find_if(forwarded_.begin(), forwarded_.end(),
                         [&](const SentKey& k) { return k.stroke == stroke; });
  if (it == forwarded_.end()) return false;
  // The client already had a shortcut key in ViewKey, so its copy is not raised twice.
  const bool alreadyRaised = it->shortcut;
  forwarded_.erase(it);
  if (alreadyRaised || !target_.Open()) return false;
  return target_.Key(key);
}

void KeyRouter::ReleaseAfterItsPress(uint16_t hardwareKeycode, const KeyEvent& key) {
  const auto it = pressFate_.find(hardwareKeycode);
  // With no press on record, or one already handed back, the release goes to the client at once
  // from the main loop.
  if (it == pressFate_.end() || it->second.unused) {
    if (it != pressFate_.end()) pressFate_.erase(it);
    RaiseRelease(key);
    return;
  }
  const uint64_t serial = it->second.serial;
  target_.AfterPageAnswers([this, hardwareKeycode, serial, key] {
    const auto press = pressFate_.find(hardwareKeycode);
    if (press == pressFate_.end() || press->second.serial != serial) return;
    const bool unused = press->second.unused;
    pressFate_.erase(press);
    if (unused) RaiseRelease(key);
  });
}

void KeyRouter::RaiseRelease(const KeyEvent& key) {
  target_.Later([this, key] {
    if (target_.Open()) target_.Key(key);
  });
}

// The oldest entries go first, because keys the page used never come back to be removed.
void KeyRouter::Trim(std::deque<SentKey>& keys) {
  while (keys.size() > kRemembered) keys.pop_front();
}

}  // namespace wd::engine
