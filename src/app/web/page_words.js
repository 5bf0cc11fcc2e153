// The page's own words (the program's texts come from the core), and the names a browser may
// write a result under. page.js and page_save.js use them; CMake joins the three into page.js.
'use strict';
const KestranePageWords = (() => {
  const MiB = (bytes) => Math.floor(bytes / 1048576);
  const tool = 'use the command-line tool: kestrane decrypt FILE';
  return {
    decrypting: (percent) => `Decrypting... ${percent}%`,
    saving: (percent) => `Saving... ${percent}%`,
    noCore: 'The page could not start: its file kestrane.js is missing or damaged.',
    noWorkerCaption: 'The page could not start',
    noWorker: 'This browser does not run the page\'s background workers, which decrypt the file. ' +
        `Open the page in a current browser, or ${tool}`,
    workerFailed: (why) => `The page's background worker stopped while starting${why ? ` (${why})` : ''}. ` +
        `Reload the page; if this stays, ${tool}`,
    blockedByPolicy: 'The site serving this page forbids the background worker it needs ' +
        '(its Content-Security-Policy does not allow workers from blob:). Open the page from disk ' +
        `or from a site that allows them, or ${tool}`,
    // Said before decrypting, in the words of what this browser has.
    noPrivateStore: 'This browser gives the page no private storage to hold the result until it ' +
        'is verified.',
    noPrivateRoom: (free) => `This browser's private storage has room for ${MiB(Math.max(free, 0))} ` +
        'MiB, too little to hold the result until it is verified.',
    throughDialog: 'The result is written where you save it as it is decrypted. Choose a new name ' +
        'in the Save dialog: the browser empties an existing file you choose at once, and a ' +
        'failed or cancelled decryption leaves it empty.',
    throughDownload: 'The result is collected in the browser and offered as a download once it is ' +
        'whole and verified; a very large one may not fit.',
    mayOutlive: 'Until it is saved, the decrypted file is kept in this browser\'s storage for this ' +
        'page, encrypted under a key only this tab holds. It is removed once saved or when you ' +
        'leave; if the browser stops first, its unreadable copy is removed at your next visit here.',
    swept: (bytes) => `Removed ${bytes < 1048576 ? 'less than 1' : MiB(bytes)} MiB that an earlier ` +
        'visit left in this browser\'s storage for this page (a decrypted file never saved, kept ' +
        'encrypted).',
    privateFailedCaption: 'Private storage failed',
    privateFailed: (why, dialog) => 'This browser\'s storage for this page ran out or was cleared ' +
        `while the file was decrypted${why ? ` (${why})` : ''}, so nothing was kept. Press Decrypt ` +
        `again: the result then goes ${dialog ? 'straight into the file you pick in the Save dialog'
          : 'into a download, collected in the browser'}.`,
    samePackage: 'You chose the encrypted file itself: the browser emptied it when you chose it, ' +
        'so it now holds its decrypted result instead.',
    saveFailedCaption: 'Save failed',
    noHelper: 'The browser did not start the page\'s download helper (download.js), which hands ' +
        'the decrypted file over. It is still here: press Save to try again.',
    saveAgain: 'If a file of that name was there before, the browser emptied it when you picked ' +
        'it. The decrypted file is still here: press Save to try again.',
    tooLargeCaption: 'Too large for this browser',
    tooLarge: 'The decrypted file is larger than this browser can hold, so nothing was saved. ' +
        `Open the file in a browser that asks where to save (one with a Save dialog for pages), or ${tool}`,
    grown: (size) => `The decrypted file has grown to ${Math.round(size / 1048576)} MiB, more ` +
        'than 100 times the encrypted file. It may fill the disk. Go on decrypting?',
    goOn: 'Go on',
    ready: 'Decrypted. Save it as:',
    risky: (type) => `Files of type .${type} run a program or open another place when opened: ` +
        'open this one only if you expected it from the sender.',
    // The names a browser may write for NAME: as given, and after its own clean-up: format
    // characters (bidi marks, zero-width ones) dropped, every kind of space made a plain one
    // and runs of them one, spaces and dots trimmed at both ends, look-alike characters folded
    // (a fullwidth dot or letter to its plain one). A type that runs something in any of them
    // is warned about.
    landingNames(name) {
      const trim = (s) => s.replace(/^[\s.]+|[\s.]+$/gu, '');
      const cleaned = trim(name.replace(/\p{Cf}/gu, '').replace(/\s+/gu, ' '));
      return [...new Set([name, cleaned, trim(cleaned.normalize('NFKC'))])];
    },
  };
})();
