//# allFunctionsCalledOnLoad
// The link that plays a run: index.html?program=popshift&keys=0.9,0.2,0.3 has the program's keys
// typed as a person types them, and popshift's page offers the link to the run it has shown.
// `keys` is a list of entries split by commas, read as text and let through only when every entry
// is one the program takes: for popshift a line for an entry (digits, the point, signs, E or D,
// blanks and the type characters % ! #, ended by Enter; an empty entry is Enter alone) or Y or N
// alone, the answer to "Continue (Y/N)?"; for pairmatch Space or X alone.  Anything else refuses
// the whole link, said in words of the page's own (the link's text is never shown), and nothing is
// typed.  The link to a run is made of the values popshift's entries gave, as the program reports
// them, so that edits and refused entries leave only what the run was drawn from.
// The first line has the browser compile all of the script's functions while it downloads, off
// the main thread, as for page.js.
'use strict';

const runLink = (() => {
  // The most characters `keys` may have: pairmatch's whole tournament (Space 22 times and X) and
  // a dozen runs of popshift fit.
  const keysLimit = 256;
  // An entry's line takes 255 characters.
  const lineLimit = 255;
  const entryLine = /^[0-9.+\-eEdD %!#]*$/;

  // The key events one entry of the link stands for (each as the terminal sends it), or null.
  const keysOf = {
    popshift(entry) {
      if (/^[yn]$/i.test(entry)) return [entry];
      if (entry.length > lineLimit || !entryLine.test(entry)) return null;
      return [...entry, '\r'];
    },
    pairmatch(entry) {
      if (/^space$/i.test(entry)) return [' '];
      return /^x$/i.test(entry) ? [entry] : null;
    },
  };
  const takes = {
    popshift: 'a number for an entry, or Y or N',
    pairmatch: 'Space or X',
  };

  // What the link (`search`, the page address's query) asks to have typed into `program` (one
  // of `programs`, or anything when the link names none of them): {keys: [...]} with the key
  // events in order, or {refusal: text}; {keys: []} when it asks for nothing.
  function read(search, program, programs) {
    const query = new URLSearchParams(search);
    const given = query.getAll('keys');
    const refused = (why) => ({keys: [], refusal: `The link's keys were not typed: ${why}.`});
    if (query.has('program') && !programs.includes(program)) {
      return {keys: [], refusal: 'This page has no program of the name the link gives: ' +
                                 'choose one below.'};
    }
    if (given.length === 0 || (given.length === 1 && given[0] === '')) return {keys: []};
    if (!programs.includes(program)) return refused('the link names no program');
    if (given.length > 1) return refused('the link gives them more than once');
    const text = given[0];
    if (text.length > keysLimit) return refused(`they are longer than ${keysLimit} characters`);
    const keys = [];
    const entries = text.split(',');
    for (let n = 0; n < entries.length; ++n) {
      const typed = keysOf[program](entries[n]);
      if (!typed) return refused(`entry ${n + 1} is not a key ${program} takes (${takes[program]})`);
      keys.push(...typed);
    }
    return {keys};
  }

  // The entries of popshift's run, as the program read them: each prompt's last value.  The
  // program asks at the same prompt again only after refusing the value, and comes back to an
  // earlier prompt only in the next run.
  let entries = [];
  function noteEntry(prompt, value) {
    const last = entries.at(-1);
    if (last?.prompt === prompt) {
      last.value = value;
    } else if (entries.some((entry) => entry.prompt === prompt)) {
      entries = [{prompt, value}];
    } else {
      entries.push({prompt, value});
    }
  }
  // A value written so that the entry reads it back as the same double: the shortest form that
  // does (JavaScript's own), with the sign of a negative zero kept.
  const written = (value) => (Object.is(value, -0) ? '-0' : String(value));
  // The address of the page that plays the run of `entries` in popshift: this page's own, whatever
  // its path (a sub-path, a file: URL), with only the program and the keys.
  function address() {
    const url = new URL(location.href);
    url.hash = '';
    url.search = `?program=popshift&keys=${entries.map(
        (entry) => encodeURIComponent(written(entry.value))).join(',')}`;
    return url.href;
  }

  // The page's line under the terminal (#run-link): a refusal, or after a run the offer to copy
  // its link.  The offer never takes the keyboard's focus, so that every key still goes to the
  // program.
  const element = (id) => document.getElementById(id);
  // The refusal stands until an offer takes its place.
  let refusal = '';
  function say(text) {
    refusal = text;
    element('run-link-text').textContent = text;
    element('run-link').hidden = false;
  }
  let offered = false;
  function withdraw() {
    offered = false;
    element('copy-link').hidden = true;
    element('run-link-address').hidden = true;
    element('run-link-text').textContent = refusal;
    element('run-link').hidden = refusal === '';
  }
  // The offer, once for a run, while popshift's screen (`has` tells whether it shows a text)
  // shows the finished run; it stays after the end, and goes once the next run asks for its
  // first entry.
  function followScreen(has) {
    if (!has('Continue (Y/N)?')) {
      if (has('delta = ')) withdraw();
      return;
    }
    if (offered || entries.length === 0) return;
    offered = true;
    refusal = '';
    element('run-link-text').textContent = '';
    element('copy-link').hidden = false;
    element('run-link').hidden = false;
  }
  // Onto the clipboard where the browser lets the page write to it; the link shows either way,
  // to be copied by hand where it does not (no Clipboard API, or no permission).
  function copy() {
    const link = address();
    const shown = element('run-link-address');
    shown.href = link;
    shown.textContent = link;
    shown.hidden = false;
    const said = (text) => { element('run-link-text').textContent = text; };
    Promise.resolve()
        .then(() => navigator.clipboard.writeText(link))
        .then(() => said('Copied the link to this run:'),
              () => said('Copy the link to this run from here:'));
  }
  element('copy-link').addEventListener('mousedown', (event) => event.preventDefault());
  element('copy-link').addEventListener('click', copy);

  return {
    read, say, followScreen, address,
    noteEntry(prompt, value) {
      noteEntry(prompt, value);
      withdraw();
    },
    // A new start of the program: no run yet.
    forget() {
      entries = [];
      withdraw();
    },
  };
})();
