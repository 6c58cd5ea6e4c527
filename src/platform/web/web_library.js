// The page's side of the browser backend (web_platform.cpp): the canvas, the
// pointer, keys, focus and visibility, the cursor, the browser's boxes, the
// storage of the player's files, and the sound card.
var QmWebLibrary = {
  $QM: {
    platform: 0,
    virtualClock: false,
    screen: null,   // the page's window, where the canvas is shown
    canvas: null,   // the picture, 640 x 480, scaled by CSS
    ctx: null,
    keys: 0,
    passes: 0,
    audio: null,
    storing: false,
    storeAgain: false,
    // Window messages, as platform.h numbers them.
    MSG: {Close: 1, Activate: 3, FocusGained: 4, FocusLost: 5, Character: 6, KeyDown: 7, MouseMove: 8,
          LeftDown: 9, LeftUp: 10, RightDown: 11, RightUp: 12, Paint: 14, Resized: 17, ToggleInspector: 18, PadButton: 19,
          PadAxis: 20},
    // The keys without a character that the player may give a control (their KeyDown codes).
    moreKeys: {PageUp: 0x21, PageDown: 0x22, End: 0x23, Home: 0x24, Insert: 0x2D, Delete: 0x2E},
    // A pad in the browser's standard mapping: its buttons as the engine numbers them
    // (A, B, X, Y, LeftShoulder, RightShoulder, -, -, Back, Start, LeftStick, RightStick,
    // the cross up, down, left, right, Guide); the triggers are not buttons.
    padButtons: [0, 1, 2, 3, 9, 10, -1, -1, 4, 6, 7, 8, 11, 12, 13, 14, 5],
    padHeld: [],     // by engine button: held at the last look
    padAxes: [0, 0], // the left stick at the last look, as the engine's values
    // Once a frame pass: what the first pad does now, against what it did before.
    pollPad: function() {
      var pads = navigator.getGamepads ? navigator.getGamepads() : [];
      var pad = null;
      for (var i = 0; i < pads.length; ++i)
        if (pads[i] && pads[i].connected) { pad = pads[i]; break; }
      var M = QM.MSG;
      for (var j = 0; j < QM.padButtons.length; ++j) {
        var b = QM.padButtons[j];
        if (b < 0) continue;
        var down = !!(pad && pad.mapping === 'standard' && pad.buttons[j] && pad.buttons[j].pressed);
        if (down !== !!QM.padHeld[b]) {
          QM.padHeld[b] = down;
          QM.post(M.PadButton, b, down ? 1 : 0);
        }
      }
      for (var a = 0; a < 2; ++a) {
        var v = pad && pad.axes.length > a ? pad.axes[a] : 0;
        // In steps of 1/32 of the way: the pointer's speed changes no finer.
        var value = Math.max(-32768, Math.min(32767, Math.round(v * 32) * 1024));
        if (value !== QM.padAxes[a]) {
          QM.padAxes[a] = value;
          QM.post(M.PadAxis, a, value);
        }
      }
    },
    post: function(type, a, b) {
      if (QM.platform) Module['_qm_web_post'](QM.platform, type, a | 0, b | 0);
    },
    // A page position as client coordinates of the engine's window: the
    // position over the picture as shown, where the engine places the picture
    // (`place`).
    clientPoint: function(ev) {
      var r = QM.canvas.getBoundingClientRect(), p = QM.place;
      var x = r.width > 0 ? p.left + (ev.clientX - r.left) * p.width / r.width : 0;
      var y = r.height > 0 ? p.top + (ev.clientY - r.top) * p.height / r.height : 0;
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
    // The keys as the window's messages: characters (a character typed as
    // its code point, which the engine puts into the code page of the
    // language shown; the control characters as they are), and the function keys.
    keyDown: function(ev) {
      var k = ev.key, M = QM.MSG, handled = true;
      // Loading the page again (F5, Ctrl+R, with Shift or not) and the
      // browser's full screen (F11) stay the browser's; Alt+Return asks the
      // browser for full screen too (or leaves it), and the picture fits.
      if (k === 'F5' || k === 'F11' || (ev.ctrlKey && !ev.altKey && (k === 'r' || k === 'R'))) return;
      var f = /^F([0-9]+)$/.exec(k);
      if (k === 'Enter' && ev.altKey) {
        if (!ev.repeat) QM.switchFullScreen();
      } else if (k === 'F12') {
        if (!ev.repeat) QM.post(M.ToggleInspector, 0, 0);
      } else if (f && +f[1] >= 1 && +f[1] <= 10) {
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
      } else if (k in QM.moreKeys) {
        QM.post(M.KeyDown, QM.moreKeys[k], ev.shiftKey ? 1 : 0);
      } else if (k.length <= 2 && String.fromCodePoint(k.codePointAt(0)) === k && !ev.ctrlKey && !ev.metaKey) {
        var c = k.codePointAt(0);
        if (c >= 32 && c !== 127) QM.post(M.Character, c, 1);
      } else {
        handled = QM.keyBit(k) !== 0;
      }
      QM.setKeys(QM.keys | QM.keyBit(k) | (ev.shiftKey ? 16 : 0) | (ev.ctrlKey ? 32 : 0));
      if (handled) ev.preventDefault();
    },
    // Sound: started by the player's first click or key, as browsers want.
    // The samples go to an audio worklet (QM.soundProcessor) in chunks; it
    // plays them from a ring, at the context's rate, and tells how many it played.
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
      var a = {ctx: ctx, node: null, played: 0};
      QM.audio = a;
      if (!ctx.audioWorklet || typeof AudioWorkletNode === 'undefined') {
        console.warn('quillmoor: no sound: this browser has no audio worklet for the page ' +
                     '(browsers give one to a page served with https, from localhost or from a file)');
        return;
      }
      var url = URL.createObjectURL(new Blob([QM.soundProcessor], {type: 'application/javascript'}));
      ctx.audioWorklet.addModule(url).then(function() {
        var node = new AudioWorkletNode(ctx, 'quillmoor-sound', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
          processorOptions: {step: 11025 / ctx.sampleRate}});
        node.port.onmessage = function(ev) { a.played = ev.data; };
        node.connect(ctx.destination);
        a.node = node;
      }, function(e) {
        console.error('quillmoor: the sound cannot start: ' + e);
      });
      ctx.resume();
    },
    soundProcessor: [
      'class QuillmoorSound extends AudioWorkletProcessor {',
      '  constructor(options) {',
      '    super();',
      '    this.ring = new Float32Array(32768);',
      '    this.read = 0; this.count = 0; this.pos = 0; this.filling = true; this.played = 0; this.told = 0;',
      '    this.step = options.processorOptions.step;',
      '    this.port.onmessage = (ev) => {',
      '      const s = ev.data, size = this.ring.length;',
      '      for (let i = 0; i < s.length; ++i) {',
      '        this.ring[(this.read + this.count) % size] = s[i];',
      '        if (this.count < size) ++this.count;',
      '        else this.read = (this.read + 1) % size;  // full: the oldest sample goes',
      '      }',
      '    };',
      '  }',
      '  process(inputs, outputs) {',
      '    const out = outputs[0][0], size = this.ring.length;',
      '    // After running dry the ring fills up a little before it plays again.',
      '    if (this.filling && this.count >= 1536) this.filling = false;',
      '    for (let i = 0; i < out.length; ++i) {',
      '      if (this.filling || this.count === 0) {',
      '        this.filling = true;',
      '        out[i] = 0;',
      '        continue;',
      '      }',
      '      out[i] = this.ring[this.read];',
      '      ++this.played;',
      '      this.pos += this.step;',
      '      while (this.pos >= 1 && this.count > 0) {',
      '        this.pos -= 1;',
      '        this.read = (this.read + 1) % size;',
      '        --this.count;',
      '      }',
      '    }',
      '    if (this.played - this.told >= 1024) {',
      '      this.told = this.played;',
      '      this.port.postMessage(this.played);',
      '    }',
      '    return true;',
      '  }',
      '}',
      "registerProcessor('quillmoor-sound', QuillmoorSound);",
    ].join('\n'),
    // The page's own box (the pause and options boxes): the engine's
    // description of it, its answer given back as the checked controls and
    // the button that closed it. The game's keys and pointer wait meanwhile.
    boxUp: false,
    boxKeys: null,
    showBox: function(box) {
      var M = QM.MSG, root = document.getElementById('box');
      if (!root) {
        root = document.createElement('div');
        root.id = 'box';
        document.body.appendChild(root);
      }
      QM.setKeys(0);
      var form = document.createElement('form'), body = document.createElement('div');
      var title = document.createElement('h1'), buttons = document.createElement('div');
      // '&' marks a control's key; '&&' is an '&'.
      function text(label) { return label.replace(/&(&?)/g, function(m, two) { return two; }); }
      title.textContent = text(box.caption);
      body.className = 'body';
      buttons.className = 'buttons';
      form.appendChild(title);
      form.appendChild(body);
      form.appendChild(buttons);
      var into = body, group = 0, readOnly = null, inputs = [], byId = {};
      function close(id) {
        if (!QM.boxUp) return;
        QM.boxUp = false;
        root.hidden = true;
        root.textContent = '';
        inputs.forEach(function(input) {
          if (input.checked) Module['_qm_web_box_checked'](QM.platform, +input.value);
        });
        Module['_qm_web_box_answered'](QM.platform, id);
      }
      box.controls.forEach(function(c) {
        var label;
        switch (c.kind) {
          case 0:  // a text
            label = document.createElement('p');
            label.textContent = text(c.label);
            into.appendChild(label);
            break;
          case 1:  // a group, up to the next one
            ++group;
            into = body;
            if (c.label !== '') {
              into = document.createElement('fieldset');
              var legend = document.createElement('legend');
              legend.textContent = text(c.label);
              into.appendChild(legend);
              body.appendChild(into);
            }
            break;
          case 2:  // a check box
          case 3:  // a radio button
            label = document.createElement('label');
            var input = document.createElement('input');
            input.type = c.kind === 2 ? 'checkbox' : 'radio';
            input.name = 'group' + group;
            input.value = c.id;
            input.checked = c.checked;
            input.disabled = !c.enabled;
            label.appendChild(input);
            label.appendChild(document.createTextNode(' ' + text(c.label)));
            into.appendChild(label);
            inputs.push(input);
            break;
          case 4:  // a button
            var b = document.createElement('button');
            b.type = 'button';
            b.textContent = text(c.label);
            b.disabled = !c.enabled;
            b.dataset.id = c.id;
            b.addEventListener('click', function() {
              if (c.copies) {
                if (readOnly && navigator.clipboard) navigator.clipboard.writeText(readOnly.value);
                return;
              }
              close(c.id);
            });
            buttons.appendChild(b);
            byId[c.id] = b;
            break;
          case 6:  // a read-only text
            readOnly = document.createElement('textarea');
            readOnly.readOnly = true;
            readOnly.value = c.label;
            into.appendChild(readOnly);
            break;
        }
      });
      form.addEventListener('submit', function(ev) { ev.preventDefault(); });
      // Return and Escape, wherever the focus is while the box is up.
      QM.boxKeys = function(ev) {
        if (ev.key === 'Escape') {
          ev.preventDefault();
          close(box.escapeButton);
        } else if (ev.key === 'Enter' && !(document.activeElement && document.activeElement.tagName === 'BUTTON')) {
          ev.preventDefault();
          close(box.defaultButton);
        }
      };
      form.addEventListener('keydown', function(ev) {
        ev.stopPropagation();
        QM.boxKeys(ev);
      });
      root.textContent = '';
      root.appendChild(form);
      root.hidden = false;
      QM.boxUp = true;
      var first = byId[box.defaultButton] || buttons.querySelector('button');
      if (first) first.focus();
    },
    // The engine fits the picture to the client area (the page's window) and
    // says where it is (`place`: the pointer maps through it) and where the
    // page shows it (`shown`: the same but on the virtual clock, whose client
    // area is the headless one), drawn sharp or smooth. The page's zoom=N
    // shows it N times as large instead.
    place: {left: 0, top: 0, width: 640, height: 480},
    shown: {left: 0, top: 0, width: 640, height: 480},
    sharp: true,
    layout: function() {
      var shown = QM.shown, z = Number(Module['qmZoom']) || 0;
      if (z > 0) {
        var w = 640 * z, h = 480 * z;
        shown = {left: Math.trunc((window.innerWidth - w) / 2), top: Math.trunc((window.innerHeight - h) / 2),
                 width: w, height: h};
      }
      var style = QM.canvas.style;
      style.position = 'absolute';
      style.width = shown.width + 'px';
      style.height = shown.height + 'px';
      style.left = shown.left + 'px';
      style.top = shown.top + 'px';
      style.imageRendering = QM.sharp || z > 0 ? 'pixelated' : 'auto';
    },
    // Alt+Return: the browser's full screen for the page, or back.
    switchFullScreen: function() {
      var d = document;
      if (d.fullscreenElement) {
        if (d.exitFullscreen) d.exitFullscreen().catch(function() {});
      } else if (d.documentElement.requestFullscreen) {
        d.documentElement.requestFullscreen().catch(function() {});
      }
    },
    // The player's files into the browser's storage: what changed here is
    // written; what is there and not here goes only when this page deleted it
    // (another page may have stored it since this one read the storage).
    storeFiles: function(callback) {
      var mount;
      try {
        mount = FS.lookupPath('/home/web_user').node.mount;
      } catch (e) {
        return callback(e);
      }
      var deleted = Module['qmDeleted'] || {}, gone = Object.assign({}, deleted);
      IDBFS.getLocalSet(mount, function(err, local) {
        if (err) return callback(err);
        IDBFS.getRemoteSet(mount, function(err, remote) {
          if (err) return callback(err);
          var kept = {};
          Object.keys(remote.entries).forEach(function(path) {
            if (local.entries[path] || deleted[path]) kept[path] = remote.entries[path];
          });
          remote.entries = kept;
          IDBFS.reconcile(local, remote, function(err) {
            if (!err) {
              Object.keys(gone).forEach(function(path) {
                if (deleted[path] === gone[path]) delete deleted[path];  // not deleted again meanwhile
              });
            }
            callback(err);
          });
        });
      });
    },
    store: function() {
      if (QM.storing) {
        QM.storeAgain = true;
        return;
      }
      QM.storing = true;
      Module['qmStoring'] = true;
      QM.storeFiles(function(err) {
        QM.storing = false;
        Module['qmStoring'] = QM.storeAgain;
        if (err) console.error('quillmoor: the browser did not keep the files: ' + err);
        else {
          if (Module['qmMarkWritten']) Module['qmMarkWritten']();
          Module['qmStored'] = (Module['qmStored'] || 0) + 1;
        }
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
    // The page's window is the screen: the picture is placed in it.
    screen.style.position = 'fixed';
    screen.style.left = screen.style.top = '0';
    screen.style.width = screen.style.height = '100%';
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
      if (!QM.boxUp) QM.keyDown(ev);
      else if (QM.boxKeys) QM.boxKeys(ev);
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
    // The page's window is the client area: the picture fits its new size.
    window.addEventListener('resize', function() {
      QM.post(M.Resized, window.innerWidth, window.innerHeight);
      QM.layout();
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

  qm_web_set_place__deps: ['$QM'],
  qm_web_set_place: function(left, top, width, height, shownLeft, shownTop, shownWidth, shownHeight, sharp) {
    QM.place = {left: left, top: top, width: width, height: height};
    QM.shown = {left: shownLeft, top: shownTop, width: shownWidth, height: shownHeight};
    QM.sharp = !!sharp;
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

  qm_web_store__deps: ['$QM', '$FS', '$IDBFS'],
  qm_web_store: function() {
    QM.store();
  },

  // A frame pass begins: the canvas shows the picture of the frame before,
  // which the page keeps when it was asked for (Module.qmShots).
  qm_web_frame_pass__deps: ['$QM'],
  qm_web_frame_pass: function() {
    var frame = QM.passes++;
    if (!QM.virtualClock) QM.pollPad();
    var shots = Module['qmShots'];
    if (shots && shots.indexOf(frame) >= 0 && !(frame in Module['qmCaptures']))
      Module['qmCaptures'][frame] = QM.ctx.getImageData(0, 0, 640, 480).data.slice();
  },

  qm_web_hear__deps: ['$QM'],
  qm_web_hear: function(samples, count) {
    var a = QM.audio;
    if (!a || !a.node || a.ctx.state !== 'running') return;
    var chunk = new Float32Array(count);
    for (var i = 0; i < count; ++i) chunk[i] = (HEAPU8[samples + i] - 128) / 128;
    a.node.port.postMessage(chunk, [chunk.buffer]);
  },

  qm_web_box__deps: ['$QM'],
  qm_web_box: function(description) {
    QM.showBox(JSON.parse(UTF8ToString(description)));
  },

  qm_web_debug: function(text) {
    console.log(UTF8ToString(text));
  },

  // Self-voicing: the browser's speech synthesis says the game's texts, one after another.
  qm_web_say: function(text) {
    if (!window.speechSynthesis) return;
    window.speechSynthesis.speak(new SpeechSynthesisUtterance(UTF8ToString(text)));
  },

  qm_web_stop_speech: function() {
    if (window.speechSynthesis) window.speechSynthesis.cancel();
  },
};

mergeInto(LibraryManager.library, QmWebLibrary);
