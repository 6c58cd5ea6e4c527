// Before the engine starts in the page: the game's files fetched into the
// program's file system (folder /game), and the player's files (settings and
// saves, below the home folder) taken from the browser's storage.
//
// The page sets Module.qmGame = {folder: URL of the game's files, files: their
// names, game: the index file's name}, and Module.arguments for the engine.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  var game = Module['qmGame'] || {folder: 'game', files: [], game: ''};
  var status = Module['qmStatus'] || function(text) {};
  addRunDependency('qm-game');
  var pending = 1;
  var failed = false;
  function done() {
    if (--pending === 0 && !failed) {
      status('');
      removeRunDependency('qm-game');
    }
  }
  function fail(text) {
    failed = true;
    status(text);
    console.error('quillmoor: ' + text);
  }
  FS.mkdir('/game');
  FS.chdir('/game');
  var home = '/home/web_user';
  FS.mount(IDBFS, {}, home);
  FS.syncfs(true, function(err) {
    if (err) console.error('quillmoor: the browser\'s storage cannot be read: ' + err);
    done();
  });
  status('Loading the game...');
  game.files.forEach(function(name) {
    ++pending;
    // XMLHttpRequest, not fetch: a page opened from disk may read its files so where the browser allows.
    var xhr = new XMLHttpRequest();
    xhr.open('GET', game.folder + '/' + encodeURI(name));
    xhr.responseType = 'arraybuffer';
    xhr.onload = function() {
      if ((xhr.status === 200 || xhr.status === 0) && xhr.response) {
        var slash = name.lastIndexOf('/');
        if (slash > 0) FS.mkdirTree('/game/' + name.substring(0, slash));
        FS.writeFile('/game/' + name, new Uint8Array(xhr.response));
        done();
      } else {
        fail('Cannot load ' + name + ' (' + xhr.status + ')');
      }
    };
    xhr.onerror = function() { fail('Cannot load ' + name); };
    xhr.send();
  });
});
