'use strict';

// The screenshot tool's hot keys: getShortcutKeys reads them from plugins/sc2/config.ini
// without a window; the button opens the client's hot-key dialog (configShortcutKeys), which
// answers once the dialog is closed, with the keys it shows after Save.
async function hotKeysPanel() {
  const keys = await call('getShortcutKeys', {});
  show('hotkeys', 'getShortcutKeys', {}, keys);
  settle('hotkeys', succeeded(keys) && Array.isArray(keys.contents) && keys.contents.length === 2);
  const button = document.getElementById('hotkeys-set');
  button.disabled = false;
  button.onclick = async () => {
    button.disabled = true;
    const answer = await call('configShortcutKeys', {from: 'demo'});
    show('hotkeys', 'configShortcutKeys', {from: 'demo'}, answer);
    settle('hotkeys', succeeded(answer), answer && answer.contents ? 'saved' : 'cancelled');
    button.disabled = false;
  };
}
