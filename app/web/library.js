// Library helpers that SDL's browser audio calls from its inline script: depending on them here
// links them into the page's script.
mergeInto(LibraryManager.library, {
  rollmerge_link_sdl_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  rollmerge_link_sdl_helpers: function () {},
});
