// Before the engine starts in the page: the game's files fetched into the
// program's file system (folder /game), and the player's files (settings and
// saves, below the home folder) taken from the browser's storage.
//
// The page sets Module.qmGame = {folder: URL of the game's files, files: their
// names, game: the index file's name}, and Module.arguments for the engine.
// A file or folder of the player's that this page deletes (or renames away)
// is noted, so that the storage loses only those (Module.qmDeleted).
function watchDeletions() {
  var deletions = 0;
  function noted(call) {
    return function(path) {
      var at = null;
      try {
        at = FS.lookupPath(path).path;
      } catch (e) {
      }
      var out = call.apply(FS, arguments);
      if (at !== null) Module['qmDeleted'][at] = ++deletions;
      return out;
    };
  }
  FS.unlink = noted(FS.unlink);
  FS.rmdir = noted(FS.rmdir);
  FS.rename = noted(FS.rename);
}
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
  // The player's files are read once this page owns them: one page at a time
  // (a lock of the browser's, held as long as the page lives) plays from the
  // browser's storage, so that no page writes back a copy older than another's.
  var lock = 'quillmoor: the player\'s files';
  var letGo = null;  // lets the lock go, while this page owns the files
  var waiting = null;  // gives up waiting for the lock
  function hold() {
    return new Promise(function(resolve) { letGo = resolve; });
  }
  // A mark that every page writing the files to the storage changes (Module.qmMarkWritten).
  var markKey = 'quillmoor: the player\'s files written';
  function mark() {
    try {
      return localStorage.getItem(markKey) || '';
    } catch (e) {
      return '';
    }
  }
  Module['qmMarkWritten'] = function() {
    Module['qmMark'] = Date.now() + ' ' + Math.random();
    try {
      localStorage.setItem(markKey, Module['qmMark']);
    } catch (e) {
    }
  };
  function load() {
    Module['qmMark'] = mark();
    FS.syncfs(true, function(err) {
      if (err) console.error('quillmoor: the browser\'s storage cannot be read: ' + err);
      Module['qmDeleted'] = {};
      watchDeletions();
      done();
    });
    return hold();
  }
  if (typeof navigator !== 'undefined' && navigator.locks) {
    navigator.locks.request(lock, {ifAvailable: true}, function(held) {
      if (held) return load();
      Module['qmElsewhere'] = true;
      status('The game is open in another tab or window of this browser. It starts here once it is closed there.');
      waiting = new AbortController();
      return navigator.locks.request(lock, {signal: waiting.signal}, function() {
        waiting = null;
        Module['qmElsewhere'] = false;
        status('Loading the game...');
        return load();
      }).catch(function() {});
    });
    // A page the browser keeps to show again when the player goes back to it
    // lets the files go while it is away. Shown again, it goes on when it owns
    // them again and no page wrote them meanwhile; else it starts anew, in turn.
    window.addEventListener('pagehide', function(ev) {
      if (!ev.persisted) return;
      if (waiting) waiting.abort();
      if (letGo) letGo();
    });
    window.addEventListener('pageshow', function(ev) {
      if (!ev.persisted) return;
      if (!letGo) {
        location.reload();
        return;
      }
      letGo = null;
      navigator.locks.request(lock, {ifAvailable: true}, function(held) {
        if (held && mark() === Module['qmMark']) return hold();
        location.reload();
      });
    });
  } else {
    load();
  }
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
