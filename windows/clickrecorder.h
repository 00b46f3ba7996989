#pragma once

namespace pelkora {

// Runs in a world of its own beside every page, out of the page script's
// reach: it notes what a person's click landed on. A click counts when the
// press and the release were on the same link (the browser's click then lands
// on it too), or when Enter was pressed on a visible link that the person
// moved the focus to (Tab, also the Tab into the page from the window around
// it, or a press on it), not one a script focused ("Detay için tıklayınız."
// is put in the focus order for it); clicks a script makes are not trusted
// and count for nothing.
inline constexpr const char *ClickRecorder = R"JS((function () {
  'use strict';
  var down = null, click = null, serial = 0, personMoving = false, personFocused = null, pressed = null;
  var tabbedIn = null; // the person's Tab into the page, until the focus it moves arrives
  var doc = String(Math.random()).slice(2);
  function anchorOf(n) {
    for (; n; n = n.parentNode) if (n.nodeType === 1 && n.localName === 'a') return n;
    return null;
  }
  // The focus moves as part of a trusted Tab or press, within the same task:
  // the first move after it is the person's, and for a press only onto the
  // link that was pressed, as it stood when the press came (not one the
  // page's own handler then moved the pressed text into). A Tab the page
  // cancelled moved nothing of the person's, whatever its handler focused.
  // A page's timer that fires before the reset below counts for nothing.
  function moving(e, link) {
    personMoving = true;
    pressed = link;
    setTimeout(function () {
      personMoving = false;
      pressed = null;
      if (e.defaultPrevented) personFocused = null;
    }, 0);
  }
  function itemAnchor(a) {
    return !!a && !a.hasAttribute('href') && a.textContent.trim() === 'Detay için tıklayınız.';
  }
  function record(a) {
    return {
      link: a,
      id: doc + '.' + (++serial), at: performance.now(),
      href: a.hasAttribute('href') ? a.href : '',
      item: itemAnchor(a)
    };
  }
  addEventListener('keydown', function (e) {
    if (!e.isTrusted) return;
    if (e.key === 'Tab') {
      tabbedIn = null;
      moving(e, null);
    }
    // Enter on "Detay için tıklayınız." (an anchor without an address,
    // which the browser does not activate by itself) does what a click on
    // it does, when the person moved the focus there and can see it.
    var a = document.activeElement;
    if (e.key === 'Enter' && !e.repeat && itemAnchor(a) && a === personFocused && visible(a)) {
      e.preventDefault();
      a.click(); // not trusted: the record below is what counts
      click = record(a);
    }
  }, true);
  // That anchor in the focus order and read as a link, as it looks and acts.
  document.addEventListener('DOMContentLoaded', function () {
    var all = document.getElementsByTagName('a');
    for (var i = all.length - 1; i >= 0; --i)
      if (itemAnchor(all[i])) {
        all[i].tabIndex = 0;
        all[i].setAttribute('role', 'link');
        break;
      }
  });
  // The first (or, going back, the last) stop of the page's focus order:
  // where the browser puts the focus when the person tabs into the page.
  // Where this reckons otherwise than the browser, the focus is not counted
  // as the person's, and Enter there does nothing.
  function endStop(reverse) {
    var found = [];
    var all = document.querySelectorAll('a[href], area[href], button, input, select, textarea, iframe, summary, '
      + '[tabindex], [contenteditable], audio[controls], video[controls]');
    for (var i = 0; i < all.length; ++i) {
      var n = all[i];
      if (n.tabIndex >= 0 && !n.disabled && n.getClientRects().length) found.push(n);
    }
    // Positive tabindex first, in its order; the rest in document order.
    found = found.map(function (n, i) { return [n.tabIndex > 0 ? n.tabIndex : Infinity, i, n]; })
      .sort(function (x, y) { return x[0] - y[0] || x[1] - y[1]; });
    var last = found[reverse ? found.length - 1 : 0];
    return last ? last[2] : null;
  }
  addEventListener('focusin', function (e) {
    var t = e.target;
    if (tabbedIn !== null && t === endStop(tabbedIn)) personFocused = t;
    // The person's stop focused again (the browser's own move after the
    // program's word, the window active again) stays theirs.
    else if (t !== personFocused) personFocused = personMoving && (pressed === null || t === pressed) ? t : null;
    tabbedIn = null;
    personMoving = false;
  }, true);
  // The program says the person tabbed into the page from the window
  // around it. The browser's own focus move that it makes may have come
  // before this or may come after it: either way only the stop a Tab lands
  // on is counted.
  window.pelkoraTabbedIn = function (reverse) {
    reverse = !!reverse;
    var a = document.activeElement;
    if (a && a !== document.body && a !== document.documentElement && a === endStop(reverse)) {
      personFocused = a;
      tabbedIn = null;
    } else {
      tabbedIn = reverse;
    }
  };
  // A link the person can see where it is: its first box on the page, not
  // transparent or hidden, and not covered there by something else.
  function visible(a) {
    var boxes = a.getClientRects();
    if (!boxes.length || boxes[0].width < 1 || boxes[0].height < 1) return false;
    if (getComputedStyle(a).visibility !== 'visible') return false;
    for (var n = a; n && n.nodeType === 1; n = n.parentNode)
      if (parseFloat(getComputedStyle(n).opacity) < 0.1) return false;
    var hit = document.elementFromPoint(boxes[0].left + boxes[0].width / 2, boxes[0].top + boxes[0].height / 2);
    return !!hit && (hit === a || a.contains(hit));
  }
  addEventListener('mousedown', function (e) {
    // A press moves the focus anew: a link focused before counts again
    // only if this press lands on it.
    if (e.isTrusted) {
      var link = anchorOf(e.target);
      tabbedIn = null;
      personFocused = link && link === document.activeElement ? link : null;
      moving(e, link);
    }
    down = e.isTrusted && e.button === 0 ? anchorOf(e.target) : null;
    // The later presses of a double or triple click leave its first click's
    // record, which its address may still be on its way to ask for.
    if (!(e.isTrusted && e.detail > 1)) click = null;
  }, true);
  addEventListener('click', function (e) {
    var a = e.isTrusted && e.button === 0 ? anchorOf(e.target) : null;
    var ok = a && (e.detail === 0
      ? a === document.activeElement && a === personFocused && a.hasAttribute('href') && visible(a)
      : a === down);
    down = null;
    // The later clicks of a double or triple click on the same link are
    // that gesture's: its first click's record stays, and one address goes.
    if (ok && e.detail > 1 && click && click.link === a) return;
    click = ok ? record(a) : null;
  }, true);
  window.pelkoraClick = function () {
    return click && { id: click.id, age: performance.now() - click.at, href: click.href, item: click.item };
  };
  // Where a drag's press and release fell, as places in the text and on the
  // page, and what it had selected as it was released (before any handler
  // of the page's ran).
  var drag = { down: null, from: null, up: null, to: null, text: null };
  function placeOf(e) {
    var r = document.caretRangeFromPoint(e.clientX, e.clientY);
    return r && { node: r.startContainer, offset: r.startOffset };
  }
  // The same place, or two apart by nothing but white space.
  function at(node, offset, place) {
    if (!place || !node) return false;
    if (node === place.node && offset === place.offset) return true;
    try {
      var r = document.createRange();
      r.setStart(node, offset);
      if (r.comparePoint(place.node, place.offset) < 0) r.setStart(place.node, place.offset);
      else r.setEnd(place.node, place.offset);
      return r.toString().trim() === '';
    } catch (x) { return false; }
  }
  // The selection as it runs from the press to the release, or null when a
  // script has made it anything else.
  function dragged() {
    var s = getSelection();
    if (!s || s.rangeCount !== 1 || !at(s.anchorNode, s.anchorOffset, drag.from)
        || !at(s.focusNode, s.focusOffset, drag.to)) return null;
    return s.toString();
  }
  addEventListener('mousedown', function (e) {
    if (!e.isTrusted || e.button !== 0) return;
    drag = { down: [e.clientX, e.clientY], from: placeOf(e), up: null, to: null, text: null };
  }, true);
  addEventListener('mouseup', function (e) {
    if (!e.isTrusted || e.button !== 0) return;
    drag.to = placeOf(e);
    drag.up = [e.clientX, e.clientY];
    drag.text = dragged();
  }, true);
  // The text of the drag pressed at (x0, y0) and released at (x1, y1), as
  // the program saw them: pending until that release has reached the page.
  window.pelkoraDragSelection = function (x0, y0, x1, y1) {
    function near(p, x, y) { return !!p && Math.abs(p[0] - x) <= 2 && Math.abs(p[1] - y) <= 2; }
    if (!near(drag.down, x0, y0) || !near(drag.up, x1, y1)) return { pending: true };
    return { text: drag.text };
  };
})();)JS";

// Runs in a world of its own in every frame of a page, the page's own and
// those inside it: the clipboard and drags hold only what the person chose.
// Copying and cutting only by the person's own keys, and then only the text
// the person last selected, as it stood when their selecting ended (a page
// that swaps the selection in the keys' own handlers changes nothing): a
// copy or cut the page's script asks for (execCommand) is cancelled, no
// handler of the page's sees the event or puts text of its own there, and
// nothing is pasted. A drag starts without the page's handlers, so a link
// carries its own address and nothing the page wrote.
inline constexpr const char *FrameGuards = R"JS((function () {
  'use strict';
  var copyKey = false, chosen = '';
  function selected() { var s = getSelection(); return s ? s.toString() : ''; }
  // A selection ends with the press's release or a key with Shift.
  addEventListener('mouseup', function (e) { if (e.isTrusted && e.button === 0) chosen = selected(); }, true);
  addEventListener('keyup', function (e) {
    if (e.isTrusted && (e.shiftKey || e.key === 'Shift')) chosen = selected();
  }, true);
  addEventListener('keydown', function (e) {
    var k = e.key && e.key.toLowerCase();
    if (e.isTrusted && (e.ctrlKey || e.metaKey) && (k === 'c' || k === 'x' || k === 'insert')) {
      copyKey = true;
      setTimeout(function () { copyKey = false; }, 0);
    } else if (e.isTrusted && (e.ctrlKey || e.metaKey) && k === 'a') {
      setTimeout(function () { chosen = selected(); }, 0);
    }
  }, true);
  function guard(e) {
    e.stopImmediatePropagation();
    e.preventDefault();
    if (copyKey && e.clipboardData) e.clipboardData.setData('text/plain', chosen);
  }
  addEventListener('copy', guard, true);
  addEventListener('cut', guard, true);
  addEventListener('paste', function (e) { e.stopImmediatePropagation(); e.preventDefault(); }, true);
  addEventListener('dragstart', function (e) { e.stopImmediatePropagation(); }, true);
})();)JS";

} // namespace pelkora
