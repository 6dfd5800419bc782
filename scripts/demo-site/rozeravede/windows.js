'use strict';
// The window panel: the main window answers questions about itself, runs a script in a frame
// of this page and calls back, shakes, and asks before it lets the page learn the API version.

async function windowsPanel() {
  const version = await call('getVersionInfo', {});
  show('windows', 'getVersionInfo', {}, version);
  const normal = await call('winIsNormal', {});
  show('windows', 'winIsNormal', {}, normal);
  const registry = await call('IsRegistry', {key: '.txt'});
  show('windows', 'IsRegistry', {key: '.txt'}, registry && {isExit: registry.isExit});
  // The script runs inside the frame "windows-frame", which then shows its text.
  const frame = document.getElementById('windows-frame');
  const script = "document.body.textContent = 'execScript ran in frame ' + window.name";
  const ran = await call('execScript', {script: script, frameName: 'windows-frame'});
  show('windows', 'execScript', {frameName: 'windows-frame'}, ran);
  // CommonFunHandle calls commonFunHandle on this page with the same object it answers.
  const handled = new Promise(resolve => { window.commonFunHandle = resolve; });
  const common = await call('CommonFunHandle', {demo: '演示'});
  show('windows', 'CommonFunHandle', {demo: '演示'}, common);
  const shaken = await call('shakeWindow', {});
  show('windows', 'shakeWindow', {}, shaken);
  const seen = await Promise.race([handled, sleepMs(2000)]);
  const frameText = frame.contentDocument ? frame.contentDocument.body.textContent : '';
  settle('windows', succeeded(version) && normal !== null && normal.errcode === 0 &&
                    registry !== null && registry.errcode === 0 && succeeded(ran) &&
                    frameText.startsWith('execScript ran') && succeeded(common) &&
                    seen !== undefined && succeeded(shaken));
  document.getElementById('windows-shake').onclick = async () =>
    show('windows', 'shakeWindow', {}, await call('shakeWindow', {}));
  document.getElementById('windows-exit').onclick = async () =>
    show('windows', 'apiVersion', {}, await call('apiVersion', {}));
}

function sleepMs(ms) { return new Promise(resolve => setTimeout(resolve, ms)); }
