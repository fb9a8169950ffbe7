// The engine's own JavaScript functions in the browser build (linked with
// --js-library; declared in src/web/).
mergeInto(LibraryManager.library, {
  // Storage errors (full, or disabled by the player) cost the copy, not the
  // game: they are reported on the console.
  web_storage_keep__deps: ['$FS', '$PATH_FS'],
  web_storage_keep: function(path) {
    var name = UTF8ToString(path);
    try {
      var full = PATH_FS.resolve(name);
      var dest = '/save' + full;
      FS.mkdirTree(dest.substring(0, dest.lastIndexOf('/')));
      FS.writeFile(dest, FS.readFile(full));
      FS.syncfs(false, function(err) {
        if (err) console.error('trevan: writing the browser storage failed: ' + err);
      });
    } catch (e) {
      console.error('trevan: keeping ' + name + ' in the browser storage failed: ' + e);
    }
  },
});

// Key events in SDL 1.2's numbering (src/web/web_keys.h): Emscripten's SDL
// asks lookupKeyCodeForEvent for the code of each event and keeps its key
// state by that code.
var trevanKeyLibrary = {
  $trevanKeys__deps: ['$SDL'],
  $trevanKeys__postset: 'SDL.lookupKeyCodeForEvent = trevanKeys.code;',
  $trevanKeys: {
    // DOM keyCode: SDL 1.2 key, where they differ.
    codes: {
      16: 304, 17: 306, 18: 308, 19: 19, 20: 301, 33: 280, 34: 281, 35: 279, 36: 278,
      37: 276, 38: 273, 39: 275, 40: 274, 45: 277, 46: 127, 91: 311, 92: 312, 93: 319,
      106: 268, 107: 270, 109: 269, 110: 266, 111: 267, 144: 300, 145: 302,
      173: 45, 186: 59, 187: 61, 188: 44, 189: 45, 190: 46, 191: 47, 192: 96,
      219: 91, 220: 92, 221: 93, 222: 39,
    },
    code: function(event) {
      var k = event.keyCode;
      if (k >= 65 && k <= 90) return k + 32;
      if (k >= 96 && k <= 105) return 256 + k - 96;    // keypad digits
      if (k >= 112 && k <= 126) return 282 + k - 112;  // F1 to F15
      var code = trevanKeys.codes[k];
      if (code === undefined) return k < 128 ? k : 0;
      // SDL 1.2 numbers right-hand shift, ctrl and alt one below the left ones,
      // the right super key one above.
      if (event.location === 2 && code >= 304 && code <= 308) code -= 1;
      if (event.location === 2 && code === 311) code = 312;
      return code;
    },
    names: {
      8: 'backspace', 9: 'tab', 12: 'clear', 13: 'return', 19: 'pause', 27: 'escape', 32: 'space', 127: 'delete',
      266: '[.]', 267: '[/]', 268: '[*]', 269: '[-]', 270: '[+]', 271: 'enter', 272: 'equals',
      273: 'up', 274: 'down', 275: 'right', 276: 'left', 277: 'insert', 278: 'home', 279: 'end',
      280: 'page up', 281: 'page down', 300: 'numlock', 301: 'caps lock', 302: 'scroll lock',
      303: 'right shift', 304: 'left shift', 305: 'right ctrl', 306: 'left ctrl', 307: 'right alt',
      308: 'left alt', 309: 'right meta', 310: 'left meta', 311: 'left super', 312: 'right super',
      313: 'alt gr', 314: 'compose', 315: 'help', 316: 'print screen', 317: 'sys req', 318: 'break',
      319: 'menu', 320: 'power', 321: 'euro', 322: 'undo',
    },
    name: function(sym) {
      if (sym >= 256 && sym <= 265) return '[' + (sym - 256) + ']';
      if (sym >= 282 && sym <= 296) return 'f' + (sym - 281);
      if (trevanKeys.names[sym]) return trevanKeys.names[sym];
      if (sym > 32 && sym < 127) return String.fromCharCode(sym);
      return 'unknown key';
    },
    strings: {},
  },
  web_key_name__deps: ['$trevanKeys'],
  web_key_name: function(sym) {
    return trevanKeys.strings[sym] || (trevanKeys.strings[sym] = allocateUTF8(trevanKeys.name(sym)));
  },
};
mergeInto(LibraryManager.library, trevanKeyLibrary);
