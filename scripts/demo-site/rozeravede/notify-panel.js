'use strict';
// The notification popup's panel of the demo page: notices for the popup (afterRecvMsg), a
// chat the page opens (afterOpenChat), and the popup's clicks coming back to the page. Hover
// the tray icon to see the popup; a click on a row or on "忽略全部" shows up here.

function notifyClicked(kind) {
  return function (entry) {
    show('notify', kind, undefined, {realid: entry.realid, disname: entry.disname, qty: entry.qty});
  };
}
window.MsgNodeClick = notifyClicked('MsgNodeClick');
window.AllMsgNodeClick = notifyClicked('AllMsgNodeClick');

async function notifyPanel() {
  const notices = [
    {realid: 'demo-room', _nodeid: '', _nodename: '演示群 demo room', objtypeid: -27, qty: 2},
    {realid: 'DEMO-ROOM', _nodeid: '', _nodename: '演示群 demo room', qty: 1},
    {realid: 'demo-alice', _nodeid: '', _nodename: 'Alice 爱丽丝', qty: 1},
    {realid: 'demo-service', _nodeid: '', _nodename: '客服 service', objtypeid: -15, ispro: 1},
  ];
  let ok = true;
  for (const notice of notices) {
    const answer = await call('afterRecvMsg', notice);
    show('notify', 'afterRecvMsg', {realid: notice.realid, qty: notice.qty}, answer === '' ? '""' : answer);
    ok = ok && answer === '';
  }
  const opened = await call('afterOpenChat', {realid: 'demo-service'});
  show('notify', 'afterOpenChat', {realid: 'demo-service'}, opened);
  document.getElementById('notify').scrollIntoView();
  settle('notify', ok && succeeded(opened), ok && succeeded(opened) ? 'answered: 2 chats wait in the popup' : 'failed');
}
