'use strict';

// Files, the clipboard and the screenshot: getFilesData describes the cached file (the icon of
// its type and its tile are shown), getImageThumbBase64Sync does the same inside the page's own
// web process, setClipboardValue and getClipboardValue put a text on the X clipboard and read
// it back, saveBase64ToFile stores a picture the page drew. The buttons open the client's file
// dialog (selectFiles), take a screenshot with the screenshot tool (captureImage) and list
// the files dropped on the window (afterDropFiles).
function dialogsPicture(mimetype, base64, title) {
  const img = document.createElement('img');
  img.src = 'data:' + mimetype + ';base64,' + base64;
  img.title = title;
  img.style.cssText = 'vertical-align: middle; margin-right: 6px; background: #e8eef4';
  document.getElementById('dialogs-pictures').appendChild(img);
}

async function dialogsPanel(path) {
  let ok = true;
  if (path !== null) {
    const described = await call('getFilesData', {filePath: path});
    const data = described && described.data;
    show('dialogs', 'getFilesData', {filePath: '…/' + path.split('/').pop()},
         data && {errcode: described.errcode, mimetype: data.mimetype, filename: data.filename,
                  filesize: data.filesize, thumbbase64: '…', fullthumbbase64: '…'});
    if (data) {
      dialogsPicture(data.thumbmimetype, data.thumbbase64, 'icon (image/x-icon)');
      dialogsPicture(data.fullthumbmimetype, data.fullthumbbase64, 'tile (image/png)');
    }
    const sync = JSON.parse(jvapi.getImageThumbBase64Sync(JSON.stringify({filepath: path})));
    show('dialogs', 'getImageThumbBase64Sync', {filepath: '…'},
         {errcode: sync.errcode, sameBase64: sync.data && data && sync.data.base64 === data.base64});
    ok = succeeded(described) && succeeded(sync);
  }
  const text = '剪贴板 clipboard ' + new Date().toLocaleTimeString('en-GB');
  const set = await call('setClipboardValue', {fileType: 0, text: text});
  const got = await call('getClipboardValue', {isReturnBase64: false});
  show('dialogs', 'setClipboardValue + getClipboardValue', {text: text}, got);

  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 24;
  const context = canvas.getContext('2d');
  context.fillStyle = '#1d5fa8';
  context.fillRect(4, 4, 16, 16);
  const saved = await call('saveBase64ToFile', {filename: 'drawn.png', base64: canvas.toDataURL('image/png')});
  show('dialogs', 'saveBase64ToFile', {filename: 'drawn.png', base64: 'data:image/png;base64,…'},
       saved && {errcode: saved.errcode, filepath: saved.file && saved.file.filepath});
  if (succeeded(saved)) dialogsPicture(saved.file.fullthumbmimetype, saved.file.fullthumbbase64, 'saved file');
  ok = ok && succeeded(set) && succeeded(got) && got.kind === 1 && got.data === text && succeeded(saved);
  settle('dialogs', ok);

  const button = (id, name, request, brief) => {
    const element = document.getElementById(id);
    element.disabled = false;
    element.onclick = async () => {
      element.disabled = true;
      const answer = await call(name, request);
      show('dialogs', name, request, brief(answer));
      element.disabled = false;
    };
  };
  const names = answer => answer && {errcode: answer.errcode, errmsg: answer.errmsg,
                                     files: (answer.files || []).map(f => f.filename)};
  button('dialogs-select', 'selectFiles', {ismulit: 2, filter: ''}, names);
  button('dialogs-dropped', 'afterDropFiles', {}, names);
  button('dialogs-capture', 'captureImage', {hidemainform: 2}, answer => {
    if (succeeded(answer)) dialogsPicture(answer.mimetype, answer.base64, answer.filename);
    return answer && {errcode: answer.errcode, errmsg: answer.errmsg, filename: answer.filename,
                      filesize: answer.filesize};
  });
}
