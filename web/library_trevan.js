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
