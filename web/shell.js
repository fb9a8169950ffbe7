// The page around the engine (trevan.js): canvas scaled to fit, loading bar,
// the line shown while the browser holds the sound back, the error panel,
// saved files brought back from the browser's storage, and the game started
// in /game (packed by scripts/web.sh).
//
// The page's address may carry the game's arguments and environment:
// index.html?arg=-autoplay&arg=-autoquit&arg=3000&env=NAME=value
'use strict';
(function() {
  var canvas = document.getElementById('canvas');
  var bar = document.querySelector('#loading div');
  var audioWait = document.getElementById('audio-wait');
  var errorPanel = document.getElementById('error');
  var query = new URLSearchParams(location.search);
  var printed = [];  // the log, for the error panel

  // Integer scale when it fits, else the largest that does.
  function fit() {
    if (!canvas.width || !canvas.height) return;
    var s = Math.min(innerWidth / canvas.width, innerHeight / canvas.height);
    if (s >= 1) s = Math.floor(s);
    canvas.style.width = canvas.width * s + 'px';
    canvas.style.height = canvas.height * s + 'px';
  }
  new MutationObserver(fit).observe(canvas, {attributes: true, attributeFilter: ['width', 'height']});
  addEventListener('resize', fit);

  // Browsers start sound only after a click or a key: every context the
  // engine makes is resumed then, and a line says so until it happened.
  var contexts = [];
  var NativeAudioContext = window.AudioContext || window.webkitAudioContext;
  function updateAudioWait() {
    audioWait.hidden = !contexts.some(function(c) { return c.state === 'suspended'; });
  }
  if (NativeAudioContext) {
    window.AudioContext = window.webkitAudioContext = function(options) {
      var c = new NativeAudioContext(options);
      contexts.push(c);
      c.addEventListener('statechange', updateAudioWait);
      updateAudioWait();
      return c;
    };
    window.AudioContext.prototype = NativeAudioContext.prototype;
  }
  function resumeAudio() {
    contexts.forEach(function(c) { if (c.state === 'suspended') c.resume(); });
  }
  ['pointerdown', 'keydown', 'touchstart'].forEach(function(type) {
    addEventListener(type, resumeAudio, true);
  });

  function showError(text) {
    // From the engine's first error line on: the message and its traceback.
    var from = printed.findIndex(function(line) { return /^(ERROR|PANIC):/.test(line); });
    var log = from >= 0 ? printed.slice(from).join('\n') : '';
    errorPanel.textContent = [text, log].filter(Boolean).join('\n\n');
    errorPanel.hidden = false;
  }

  var env = {};
  query.getAll('env').forEach(function(pair) {
    var eq = pair.indexOf('=');
    if (eq > 0) env[pair.slice(0, eq)] = pair.slice(eq + 1);
  });

  window.Module = {
    canvas: canvas,
    arguments: query.getAll('arg'),
    print: function(line) { printed.push(line); console.log(line); },
    printErr: function(line) { printed.push(line); console.error(line); },
    setStatus: function(text) {
      var m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text);
      if (m) bar.style.width = (100 * m[1] / m[2]) + '%';
      if (!text) document.getElementById('loading').hidden = true;
    },
    preRun: [function() {
      Object.assign(ENV, env);
      // Saved files: the browser's storage at /save holds them under their
      // paths; they are laid over the packed game before it starts.
      FS.mkdir('/save');
      FS.mount(IDBFS, {}, '/save');
      addRunDependency('trevan-saves');
      FS.syncfs(true, function(err) {
        if (err) console.error('trevan: reading the browser storage failed: ' + err);
        else restore('/save', '');
        FS.chdir('/game');
        removeRunDependency('trevan-saves');
      });
    }],
    onExit: function(status) {
      keepLog();
      window.trevanExit = status;
      if (status !== 0) showError('The game stopped (exit status ' + status + ').');
    },
    onAbort: function(what) {
      window.trevanExit = 'abort';
      showError('The game stopped: ' + what);
    },
  };

  // The game's log joins the saved files when the game ends or the page
  // is left.
  function keepLog() {
    try {
      if (!FS.analyzePath('/game/trevan.log').exists) return;
      FS.mkdirTree('/save/game');
      FS.writeFile('/save/game/trevan.log', FS.readFile('/game/trevan.log'));
      FS.syncfs(false, function() {});
    } catch (e) {
      console.error('trevan: keeping the log in the browser storage failed: ' + e);
    }
  }
  addEventListener('pagehide', function() { if (window.FS && window.trevanExit === undefined) keepLog(); });

  function restore(from, to) {
    FS.readdir(from).forEach(function(name) {
      if (name === '.' || name === '..') return;
      var src = from + '/' + name, dest = to + '/' + name;
      if (FS.isDir(FS.stat(src).mode)) {
        FS.mkdirTree(dest);
        restore(src, dest);
      } else {
        FS.writeFile(dest, FS.readFile(src));
      }
    });
  }

  // An exception out of the engine's JavaScript ends the game too.
  window.addEventListener('error', function(e) {
    if (window.trevanExit === undefined) window.trevanExit = 'error';
    showError(String(e.message));
  });
  window.trevanPage = {audioContexts: contexts, log: printed};
})();
