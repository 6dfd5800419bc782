'use strict';
// The device panel: who this computer is, and the login code a phone would scan.

// Calls a request of the bridge without an argument (getDeviceStr and its siblings take none)
// and waits for its answer (null after 15 s).
function callBare(name) {
  return new Promise(resolve => {
    const done = value => { clearTimeout(timer); resolve(value); };
    const timer = setTimeout(() => { pending.splice(pending.indexOf(done), 1); resolve(null); }, 15000);
    pending.push(done);
    jvapi[name]();
  });
}

async function devicePanel() {
  const deviceString = await callBare('getDeviceStr');
  show('device', 'getDeviceStr', undefined, deviceString);
  const id = await callBare('getDeviceId');
  show('device', 'getDeviceId', undefined, id);
  const jvId = await callBare('getJVDeviceId');
  show('device', 'getJVDeviceId', undefined, jvId);
  const info = await call('getJVDeviceInfo', {});
  show('device', 'getJVDeviceInfo', {}, info && {deviceName: info.deviceName, deviceId: info.deviceId,
                                                  appId: info.appId, version: info.version});
  const flags = {DEVICE_IP: true, DEVICE_MAC: true, MEMORY_USAGE: true, PROCESS_THREAD_COUNT: true,
                 DEVICE_ID: true, DEVICE_NAME: true};
  const facts = await call('singleDeviceInfo', flags);
  show('device', 'singleDeviceInfo', {DEVICE_IP: true, '…': 'all six'}, facts);
  const login = await call('getLoginQRCode', {});
  show('device', 'getLoginQRCode', {}, login && {errcode: login.errcode, loginid: login.loginid,
                                                 base64: login.base64 && login.base64.slice(0, 40) + '…'});
  if (succeeded(login)) document.getElementById('login-code').src = login.base64;
  document.getElementById('device').scrollIntoView();
  settle('device', typeof deviceString === 'string' && /^[0-9a-f]{32}$/.test(id || '') &&
                   info !== null && info.deviceId === id && facts !== null && facts.deviceId === id &&
                   succeeded(login));
}
