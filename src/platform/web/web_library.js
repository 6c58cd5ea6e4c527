// The page's side of the browser backend (web_platform.cpp): the canvas, the
// pointer, keys, focus and visibility, the cursor, the browser's boxes, the
// storage of the player's files, and the sound card.
var QmWebLibrary = {
  $QM: {
    platform: 0,
    virtualClock: false,
    screen: null,   // the client area: a box the size the engine asks for
    canvas: null,   // the picture, 640 x 480, scaled by CSS
    ctx: null,
    width: 640,
    height: 480,
    keys: 0,
    fullScreen: false,
    passes: 0,
    audio: null,
    storing: false,
    storeAgain: false,
    // Window messages, as platform.h numbers them.
    MSG: {Close: 1, Activate: 3, FocusGained: 4, FocusLost: 5, Character: 6, KeyDown: 7, MouseMove: 8,
          LeftDown: 9, LeftUp: 10, RightDown: 11, RightUp: 12, Paint: 14, ToggleInspector: 18},
    post: function(type, a, b) {
      if (QM.platform) Module['_qm_web_post'](QM.platform, type, a | 0, b | 0);
    },
    // A page position as client coordinates of the engine's window.
    clientPoint: function(ev) {
      var r = QM.screen.getBoundingClientRect();
      var x = r.width > 0 ? (ev.clientX - r.left) * QM.width / r.width : 0;
      var y = r.height > 0 ? (ev.clientY - r.top) * QM.height / r.height : 0;
      return [Math.floor(x), Math.floor(y)];
    },
    keyBit: function(key) {
      switch (key) {
        case 'ArrowLeft': return 1;
        case 'ArrowRight': return 2;
        case 'ArrowUp': return 4;
        case 'ArrowDown': return 8;
        case 'Shift': return 16;
        case 'Control': return 32;
      }
      return 0;
    },
    setKeys: function(bits) {
      if (bits === QM.keys) return;
      QM.keys = bits;
      if (QM.platform) Module['_qm_web_set_keys'](QM.platform, bits);
    },
    // The keys as the window's messages: characters (Latin-1, and the
    // control characters typed), and the function keys.
    keyDown: function(ev) {
      var k = ev.key, M = QM.MSG, handled = true;
      var f = /^F([0-9]+)$/.exec(k);
      if (k === 'F12') {
        if (!ev.repeat) QM.post(M.ToggleInspector, 0, 0);
      } else if (f && +f[1] >= 1 && +f[1] <= 11) {
        QM.post(M.KeyDown, 0x70 + (+f[1] - 1), ev.shiftKey ? 1 : 0);
      } else if (ev.ctrlKey && !ev.altKey && k.length === 1 && /[a-zA-Z]/.test(k)) {
        QM.post(M.Character, k.toLowerCase().charCodeAt(0) - 96, 0);
      } else if (k === 'Enter') {
        QM.post(M.Character, 13, 0);
      } else if (k === 'Escape') {
        QM.post(M.Character, 27, 0);
      } else if (k === 'Backspace') {
        QM.post(M.Character, 8, 0);
      } else if (k === 'Tab') {
        QM.post(M.Character, 9, 0);
      } else if (k.length === 1 && !ev.ctrlKey && !ev.metaKey) {
        var c = k.charCodeAt(0);
        if (c >= 32 && c <= 255 && c !== 127) QM.post(M.Character, c, 0);
      } else {
        handled = QM.keyBit(k) !== 0;
      }
      QM.setKeys(QM.keys | QM.keyBit(k) | (ev.shiftKey ? 16 : 0) | (ev.ctrlKey ? 32 : 0));
      if (handled) ev.preventDefault();
    },
    // Sound: started by the player's first click or key, as browsers want.
    startAudio: function() {
      if (QM.audio) {
        if (QM.audio.ctx.state === 'suspended') QM.audio.ctx.resume();
        return;
      }
      var AC = window.AudioContext || window.webkitAudioContext;
      if (!AC) return;
      var ctx;
      try {
        ctx = new AC({sampleRate: 11025});
      } catch (e) {
        ctx = new AC();
      }
      var a = {ctx: ctx, ring: new Float32Array(32768), read: 0, count: 0, step: 11025 / ctx.sampleRate,
               pos: 0, filling: true, played: 0};
      var node = ctx.createScriptProcessor(1024, 0, 1);
      node.onaudioprocess = function(ev) {
        var out = ev.outputBuffer.getChannelData(0), size = a.ring.length;
        // After running dry the ring fills up a little before it plays again.
        if (a.filling && a.count >= 1536) a.filling = false;
        for (var i = 0; i < out.length; ++i) {
          if (a.filling || a.count === 0) {
            a.filling = true;
            out[i] = 0;
            continue;
          }
          out[i] = a.ring[a.read];
          ++a.played;
          a.pos += a.step;
          while (a.pos >= 1 && a.count > 0) {
            a.pos -= 1;
            a.read = (a.read + 1) % size;
            --a.count;
          }
        }
      };
      node.connect(ctx.destination);
      a.node = node;
      QM.audio = a;
      ctx.resume();
    },
    // The picture centred in the client area on whole pixels, as the engine maps the pointer.
    zoomX: 1,
    zoomY: 1,
    layout: function() {
      var w = 640 * QM.zoomX, h = 480 * QM.zoomY;
      QM.screen.style.position = 'relative';
      QM.canvas.style.position = 'absolute';
      QM.canvas.style.width = w + 'px';
      QM.canvas.style.height = h + 'px';
      QM.canvas.style.left = Math.trunc((QM.width - w) / 2) + 'px';
      QM.canvas.style.top = Math.trunc((QM.height - h) / 2) + 'px';
    },
    store: function() {
      if (QM.storing) {
        QM.storeAgain = true;
        return;
      }
      QM.storing = true;
      Module['qmStoring'] = true;
      FS.syncfs(false, function(err) {
        QM.storing = false;
        Module['qmStoring'] = QM.storeAgain;
        if (err) console.error('quillmoor: the browser did not keep the files: ' + err);
        else Module['qmStored'] = (Module['qmStored'] || 0) + 1;
        if (QM.storeAgain) {
          QM.storeAgain = false;
          QM.store();
        }
      });
    },
  },

  qm_web_init__deps: ['$QM'],
  qm_web_init: function(platform, virtualClock) {
    QM.platform = platform;
    QM.virtualClock = !!virtualClock;
    var canvas = Module['canvas'] || document.getElementById('canvas');
    var screen = canvas.parentElement;
    canvas.width = 640;
    canvas.height = 480;
    canvas.style.imageRendering = 'pixelated';
    QM.canvas = canvas;
    QM.screen = screen;
    QM.ctx = canvas.getContext('2d', {alpha: false});
    QM.ctx.fillStyle = '#000';
    QM.ctx.fillRect(0, 0, 640, 480);
    Module['qmCaptures'] = Module['qmCaptures'] || {};
    var M = QM.MSG;
    screen.addEventListener('mousemove', function(ev) {
      var p = QM.clientPoint(ev);
      QM.post(M.MouseMove, p[0], p[1]);
    });
    screen.addEventListener('mousedown', function(ev) {
      QM.startAudio();
      ev.preventDefault();
      if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
      if (ev.detail >= 2) return;  // the second press of a double click is not a press
      var p = QM.clientPoint(ev);
      if (ev.button === 2) QM.post(M.RightDown, p[0], p[1]);
      else if (ev.button === 0 || ev.button === 1) QM.post(M.LeftDown, p[0], p[1]);
    });
    screen.addEventListener('mouseup', function(ev) {
      var p = QM.clientPoint(ev);
      if (ev.button === 2) QM.post(M.RightUp, p[0], p[1]);
      else if (ev.button === 0 || ev.button === 1) QM.post(M.LeftUp, p[0], p[1]);
    });
    screen.addEventListener('contextmenu', function(ev) { ev.preventDefault(); });
    window.addEventListener('keydown', function(ev) {
      QM.startAudio();
      QM.keyDown(ev);
    });
    window.addEventListener('keyup', function(ev) {
      QM.setKeys(QM.keys & ~QM.keyBit(ev.key) & ~(ev.shiftKey ? 0 : 16) & ~(ev.ctrlKey ? 0 : 32));
    });
    window.addEventListener('focus', function() {
      QM.post(M.Activate, 1, 0);
      QM.post(M.FocusGained, 0, 0);
    });
    window.addEventListener('blur', function() {
      QM.setKeys(0);
      QM.post(M.FocusLost, 0, 0);
      QM.post(M.Activate, 0, 0);
    });
    // Full screen is the page's window: its new size is the client area's.
    window.addEventListener('resize', function() {
      if (!QM.fullScreen || (window.innerWidth === QM.width && window.innerHeight === QM.height)) return;
      QM.width = window.innerWidth;
      QM.height = window.innerHeight;
      QM.screen.style.width = QM.width + 'px';
      QM.screen.style.height = QM.height + 'px';
      QM.layout();
      QM.post(17, QM.width, QM.height);  // Resized
    });
    document.addEventListener('visibilitychange', function() {
      if (document.hidden) {
        QM.post(M.FocusLost, 0, 0);
        QM.post(M.Activate, 0, 0);
      } else if (document.hasFocus()) {
        QM.post(M.Activate, 1, 0);
        QM.post(M.FocusGained, 0, 0);
        QM.post(M.Paint, 0, 0);
      }
    });
  },

  qm_web_present__deps: ['$QM'],
  qm_web_present: function(rgba, left, top, width, height) {
    var image = QM.ctx.createImageData(width, height), row = width * 4;
    for (var y = 0; y < height; ++y) {
      var from = rgba + ((top + y) * 640 + left) * 4;
      image.data.set(HEAPU8.subarray(from, from + row), y * row);
    }
    QM.ctx.putImageData(image, left, top);
  },

  qm_web_set_size__deps: ['$QM'],
  qm_web_set_size: function(width, height, fullScreen) {
    QM.fullScreen = !!fullScreen;
    QM.width = width;
    QM.height = height;
    QM.screen.style.width = width + 'px';
    QM.screen.style.height = height + 'px';
    QM.layout();
  },

  qm_web_set_zoom__deps: ['$QM'],
  qm_web_set_zoom: function(zoomX, zoomY) {
    QM.zoomX = zoomX;
    QM.zoomY = zoomY;
    QM.layout();
  },

  qm_web_set_cursor__deps: ['$QM'],
  qm_web_set_cursor: function(shape, rgba, width, height, hotX, hotY) {
    if (shape === 0) {
      QM.screen.style.cursor = 'default';
      return;
    }
    if (shape === 1) {
      QM.screen.style.cursor = 'none';
      return;
    }
    // A hot spot one past the last column or row: the picture grows by a transparent pixel there.
    var c = document.createElement('canvas');
    c.width = width + (hotX >= width ? 1 : 0);
    c.height = height + (hotY >= height ? 1 : 0);
    var image = c.getContext('2d').createImageData(width, height);
    image.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
    c.getContext('2d').putImageData(image, 0, 0);
    QM.screen.style.cursor = 'url(' + c.toDataURL('image/png') + ') ' + hotX + ' ' + hotY + ', default';
  },

  qm_web_set_title: function(title) {
    document.title = UTF8ToString(title);
  },

  qm_web_alert: function(caption, text) {
    window.alert(UTF8ToString(caption) + '\n\n' + UTF8ToString(text));
  },

  qm_web_confirm: function(caption, text) {
    return window.confirm(UTF8ToString(caption) + '\n\n' + UTF8ToString(text)) ? 1 : 0;
  },

  qm_web_prompt__deps: ['malloc'],
  qm_web_prompt: function(caption, prompt, text) {
    var answer = window.prompt(UTF8ToString(caption) + '\n\n' + UTF8ToString(prompt), UTF8ToString(text));
    if (answer === null) return 0;
    var size = lengthBytesUTF8(answer) + 1, at = _malloc(size);
    stringToUTF8(answer, at, size);
    return at;
  },

  qm_web_hidden: function() {
    return document.hidden ? 1 : 0;
  },

  qm_web_desktop_size: function(width, height) {
    HEAP32[width >> 2] = window.innerWidth;
    HEAP32[height >> 2] = window.innerHeight;
  },

  qm_web_store__deps: ['$QM', '$FS'],
  qm_web_store: function() {
    QM.store();
  },

  // A frame pass begins: the canvas shows the picture of the frame before,
  // which the page keeps when it was asked for (Module.qmShots).
  qm_web_frame_pass__deps: ['$QM'],
  qm_web_frame_pass: function() {
    var frame = QM.passes++;
    var shots = Module['qmShots'];
    if (shots && shots.indexOf(frame) >= 0 && !(frame in Module['qmCaptures']))
      Module['qmCaptures'][frame] = QM.ctx.getImageData(0, 0, 640, 480).data.slice();
  },

  qm_web_hear__deps: ['$QM'],
  qm_web_hear: function(samples, count) {
    var a = QM.audio;
    if (!a || a.ctx.state !== 'running') return;
    var size = a.ring.length;
    for (var i = 0; i < count; ++i) {
      a.ring[(a.read + a.count) % size] = (HEAPU8[samples + i] - 128) / 128;
      if (a.count < size) ++a.count;
      else a.read = (a.read + 1) % size;  // full: the oldest sample goes
    }
  },

  qm_web_debug: function(text) {
    console.log(UTF8ToString(text));
  },
};

mergeInto(LibraryManager.library, QmWebLibrary);
