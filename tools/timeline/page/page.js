// Steps through one traced run. Everything comes from the model inline in
// the page (the JSON --json writes, with only the fields read here, and a
// run of one event repeated within 10 ms kept once, as the picture draws
// it: its first time, its last ("to"; an interval's span from its first
// start to its last end) and its count ("n")): the state of each process
// at the cursor is computed here, from the model's events and intervals alone.
"use strict";
(function () {
const model = JSON.parse(document.getElementById("model").textContent);
const allWords = JSON.parse(document.getElementById("words").textContent);
const W = allWords[document.documentElement.lang.slice(0, 2)] || allWords.en;
const lanes = JSON.parse(document.getElementById("lanes").textContent);   // the names in W's language
const EPS = 5e-7;    // the model's times are to the microsecond
const NEAR = 5e-4;   // events listed as "at this moment": within the half millisecond up to the cursor

const NUMBERS = ["", "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE",
    "SIGKILL", "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD",
    "SIGCONT", "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGURG", "SIGXCPU", "SIGXFSZ", "SIGVTALRM",
    "SIGPROF", "SIGWINCH", "SIGIO", "SIGPWR", "SIGSYS"];

function say(key, ...args) {
    let s = W[key] || key;
    args.forEach((a, i) => { s = s.split("%" + (i + 1)).join(a); });
    return s;
}
function seconds(t) { return t.toFixed(2).replace(".", W.decimal) + " s"; }
function bySignal(a, b) {
    const na = NUMBERS.indexOf(a), nb = NUMBERS.indexOf(b);
    return (na < 0 ? 99 : na) - (nb < 0 ? 99 : nb) || (a < b ? -1 : a > b ? 1 : 0);
}
function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {}))
        e.setAttribute(k, v);
    for (const c of children)
        e.append(c);
    return e;
}

// ---- the model at a moment ----------------------------------------------------

const byPid = new Map(model.processes.map(p => [p.pid, p]));
function nameOf(pid) {
    const p = byPid.get(pid);
    return p ? (lanes[pid] || p.name) + " (" + pid + ")" : String(pid);
}
function active(i, t) { return i.start <= t + EPS && (i.end === null || t + EPS < i.end); }
function openAt(pid, kind, t) { return model.intervals.filter(i => i.pid === pid && i.kind === kind && active(i, t)); }
function signalsOf(list) { return [...new Set(list.map(i => i.signal).filter(s => s))].sort(bySignal); }
function exitOf(pid) { return model.events.find(e => e.pid === pid && e.kind === "exit"); }

function ending(pid) {
    const e = exitOf(pid);
    if (!e)
        return W.still;
    if (e.signal)
        return say(e.core ? "core" : "killed", e.signal);
    return say("exit", e.status);
}

// The disposition of each signal: the last one set at or before t.
function dispositions(pid, t) {
    const last = new Map();
    for (const e of model.events)
        if (e.pid === pid && e.kind === "disposition" && e.t <= t + EPS)
            last.set(e.signal, e.action);
    const ignored = [], caught = [];
    for (const [sig, action] of last)
        (action === "SIG_IGN" ? ignored : action === "handler" ? caught : []).push(sig);
    return {ignored: ignored.sort(bySignal), caught: caught.sort(bySignal)};
}

// Stopped from the stop to the continue's send (a SIGCONT blocked or
// ignored continues it all the same), or to its end.
function stoppedAt(pid, t) { return openAt(pid, "stopped", t).length > 0; }

function latest(list) { return list.reduce((a, b) => (a && a.start > b.start ? a : b), null); }

// What the process is doing: a token for data-state and a sentence. Only
// a live process holds signals: before its start, as a zombie and after its
// end the panel shows none.
function doing(p, t) {
    if (t + EPS < p.start)
        return ["unborn", W.s_unborn];
    if (openAt(p.pid, "zombie", t).length)
        return ["zombie", say("s_zombie", ending(p.pid))];
    if (p.end !== null && t + EPS >= p.end)
        return ["ended", p.reaped !== null ? say("s_reaped", ending(p.pid), seconds(p.reaped)) : say("s_ended", ending(p.pid))];
    if (stoppedAt(p.group || p.pid, t))
        return ["stopped", W.s_stopped];
    const wait = latest(openAt(p.pid, "wait", t)), handler = latest(openAt(p.pid, "handler", t));
    if (wait && handler && wait.start >= handler.start)
        return ["sleeping", say("s_sleeping_handler", wait.call, handler.signal)];
    if (handler)
        return ["handler", say("s_handler", handler.handler || "", handler.signal)];
    if (wait)
        return ["sleeping", say("s_sleeping", wait.call)];
    return ["running", W.s_running];
}

function alarmLeft(pid, t) {
    const a = latest(openAt(pid, "alarm", t));
    if (!a)
        return null;
    return {left: Math.max(0, a.start + a.asked - t), asked: a.asked};
}

function stateOf(p, t) {
    const [state, sentence] = doing(p, t);
    const alive = state !== "unborn" && state !== "ended" && state !== "zombie";
    const d = dispositions(p.group || p.pid, t);   // a thread's are its process's
    return {
        state, sentence,
        blocked: alive ? signalsOf(openAt(p.pid, "blocked", t)) : [],
        pending: alive ? signalsOf(openAt(p.pid, "pending", t)) : [],
        ignored: alive ? d.ignored : [],
        caught: alive ? d.caught : [],
        alarm: alive ? alarmLeft(p.pid, t) : null,
    };
}

// ---- words for what happens ----------------------------------------------------

function senderName(s) {
    if (s === "terminal")
        return W.the_terminal;
    if (s === "kernel")
        return W.the_kernel;
    if (s === "sinais-timeline")
        return W.the_tool;
    return s === null || s === undefined ? W.the_kernel : nameOf(s);
}

function describeSend(e) {
    const who = senderName(e.sender), to = nameOf(e.pid === e.sender && e.target ? e.target : e.pid);
    if (e.error)
        return say("e_send_failed", who, e.signal, String(e.target), e.call || "", e.error);
    const said = e.call ? say("e_send_call", who, e.signal, to, e.call) : say("e_send", who, e.signal, to);
    return said + (e.value !== undefined ? say("e_value", e.value) : "") + (e.outcome === "merged" ? W.e_merged : "");
}

function describeDisposition(e) {
    const action = e.action === "handler" ? say("a_handler", e.handler || "") : W["a_" + e.action];
    const flags = e.flags && e.flags.length ? " [" + e.flags.join(" ") + "]" : "";
    return say("e_disposition", nameOf(e.pid), e.signal, action + flags);
}

function describe(e) {
    const who = nameOf(e.pid);
    switch (e.kind) {
    case "send": return describeSend(e);
    case "deliver": return say("e_deliver", e.signal, who, W["f_" + e.effect] || e.effect);
    case "ignore": return say("e_ignore", e.signal, who);
    case "handler-enter": return say("e_handler_enter", who, e.handler || "", e.signal);
    case "handler-exit": return say("e_handler_exit", who, e.signal);
    case "disposition": return describeDisposition(e);
    case "mask": return say("e_mask", who, e.mask.length ? e.mask.join(" ") : W.none);
    case "exec": return say("e_exec", who, e.path || e.call || "");
    case "fork": return say("e_fork", who, nameOf(e.child));
    case "exit": return say("e_exit", who, ending(e.pid));
    case "reap": return say("e_reap", who, nameOf(e.child));
    case "report": return say("e_report", who, nameOf(e.child), W["c_" + e.state] || e.state);
    case "resume": return say("e_resume", who);
    }
    return who + ": " + e.kind;
}

// A text as printed, quoted, its line ends shown as the return sign.
function quoted(text) { return "\u201c" + text.replace(/\n+$/, "").replace(/\n/g, " \u21b5 ") + "\u201d"; }

function describeInput(i) {
    if (i.kind === "type")
        return say("e_type", quoted(i.text));
    if (i.kind === "kill")
        return say("e_kill", i.signal, nameOf(i.target));
    return say("e_key", W[i.kind]);
}

// What an alarm clock or a wait did at its start and at its end; a run of
// them, once, from its first start to its last end.
function describeInterval(i) {
    const who = nameOf(i.pid), out = [];
    const once = text => out.push(i.n ? {t: i.start, to: i.end === null ? model.end : i.end, n: i.n, text} : {t: i.start, text});
    if (i.kind === "alarm") {
        once(say("e_alarm_set", who, seconds(i.asked)));
        if (i.n)
            return out;
        if (i.how === "rang")
            out.push({t: i.end, text: say("e_alarm_rang", who)});
        if (i.how === "replaced" || i.how === "cancelled")
            out.push({t: i.end, text: say("e_alarm_" + i.how, who, seconds(i.left))});
    } else if (i.kind === "stopped") {
        once(say("e_stopped", who, i.signal));
    } else if (i.kind === "wait") {
        once(say("e_wait", who, i.call));
        if (!i.n && (i.how === "returned" || i.how === "interrupted" || i.how === "restarted"))
            out.push({t: i.end, text: say("e_wait_" + i.how, who, i.call, i.error || "EINTR")});
    }
    return out;
}

// Masks set and put back within a millisecond (around a write, say): true
// but too brief to tell as what happens next. One pass from the end finds
// each mask's next one in its process.
function briefMasks() {
    const brief = new Set();
    const masks = model.events.filter(e => e.kind === "mask");
    const next = new Array(masks.length), later = new Map();
    for (let k = masks.length - 1; k >= 0; --k) {
        next[k] = later.get(masks[k].pid);
        later.set(masks[k].pid, masks[k]);
    }
    const before = new Map();
    masks.forEach((e, k) => {
        const old = before.get(e.pid) || [];
        if (next[k] && next[k].t - e.t < 1e-3 && next[k].mask.join(" ") === old.join(" "))
            brief.add(e).add(next[k]);
        before.set(e.pid, e.mask);
    });
    return brief;
}
const brief = briefMasks();

// Every happening in time order, each with its sentence.
const happenings = [].concat(
    model.events.map(e => ({t: e.t, to: e.to, n: e.n, text: describe(e), brief: brief.has(e)})),
    model.intervals.flatMap(describeInterval),
    model.output.map(o => ({t: o.t, text: say("e_print", nameOf(o.pid), quoted(o.text))})),
    model.input.map(i => ({t: i.t, text: describeInput(i)}))
).sort((a, b) => a.t - b.t);

// The moments the arrow keys step between.
const moments = [...new Set([0, model.end].concat(happenings.flatMap(h => (h.n ? [h.t, h.to] : [h.t])), model.questions.map(q => q.t),
    model.intervals.flatMap(i => (i.end === null ? [i.start] : [i.start, i.end])))
    .map(t => Math.round(t * 1e6) / 1e6))].filter(t => t >= 0 && t <= model.end).sort((a, b) => a - b);

// ---- the panels ------------------------------------------------------------------

function chips(list, kind) {
    if (!list.length)
        return [W.none];
    const letter = kind === "blocked" ? W.letter_blocked : kind === "pending" ? W.letter_pending : "";
    return list.map(s => {
        const c = el("span", {class: "sig " + kind});
        if (letter)
            c.append(el("b", {"aria-hidden": "true"}, letter));
        c.append(s);
        return c;
    });
}

function row(dl, key, ...content) { dl.append(el("dt", {}, W[key]), el("dd", {}, ...content)); }

function panel(p, t) {
    const s = stateOf(p, t);
    const attrs = {
        class: "panel", "data-pid": p.pid, "data-state": s.state, "data-blocked": s.blocked.join(" "),
        "data-pending": s.pending.join(" "), "data-ignored": s.ignored.join(" "), "data-caught": s.caught.join(" "),
        "data-alarm": s.alarm ? s.alarm.left.toFixed(2) : "", "data-parent": p.parent === null ? "" : p.parent,
    };
    const dl = el("dl");
    row(dl, "state", s.sentence);
    row(dl, "blocked", ...chips(s.blocked, "blocked"));
    row(dl, "pending", ...chips(s.pending, "pending"));
    row(dl, "ignored", ...chips(s.ignored, "ignored"));
    row(dl, "caught", ...chips(s.caught, "caught"));
    row(dl, "alarm", s.alarm ? say("alarm_left", seconds(s.alarm.left), seconds(s.alarm.asked)) : W.no_alarm);
    row(dl, "parent", p.group ? say("thread_of", nameOf(p.group)) : p.parent === null ? W.by_tool : nameOf(p.parent));
    return el("article", attrs, el("h3", {}, nameOf(p.pid)), dl);
}

// ---- the terminals -----------------------------------------------------------------

// Whose terminal a process writes on: a thread its process's, a child its
// parent's, up to a program the tool started.
function above(p) { return p.group || p.parent; }
function rootOf(pid) {
    for (let p = byPid.get(pid); p; p = byPid.get(above(p)))
        if (!above(p) || !byPid.has(above(p)))
            return p.pid;
    return pid;
}
const roots = model.processes.filter(p => !above(p) || !byPid.has(above(p))).map(p => p.pid);

function screenPieces(root, t) {
    const pieces = [];
    for (const o of model.output)
        if (o.t <= t + EPS && rootOf(o.pid) === root)
            pieces.push({t: o.t, text: o.text, cls: o.fd === 2 ? "err" : ""});
    for (const i of model.input)
        if (i.t <= t + EPS && i.kind !== "kill" && rootOf(i.target) === root)
            pieces.push({t: i.t, text: i.kind === "type" ? i.text + "\n" : "^" + W[i.kind].slice(-1), cls: "typed"});
    return pieces.sort((a, b) => a.t - b.t);
}

function terminal(root, t) {
    const screen = el("pre", {class: "screen", tabindex: "0"});
    const pieces = screenPieces(root, t);
    if (!pieces.length)
        screen.append(el("span", {class: "muted"}, W.nothing_printed));
    let plain = "";   // what was printed, run together: one text, however many writes
    for (const piece of pieces) {
        if (!piece.cls) {
            plain += piece.text;
            continue;
        }
        screen.append(plain, el("span", {class: piece.cls, title: piece.cls === "typed" ? W.typed : ""}, piece.text));
        plain = "";
    }
    screen.append(plain);
    const title = roots.length > 1 ? say("terminal_of", nameOf(root)) : W.terminal;
    const box = el("div", {class: "terminal", "data-pid": root}, el("h2", {}, title), screen);
    return {box, screen};
}

// ---- the cursor ----------------------------------------------------------------------

const svg = document.querySelector("#stage svg");
const stage = document.getElementById("stage");
const slider = document.getElementById("slider");
let now = 0, playing = false, lastFrame = 0, asked = null;

// Where the picture draws its time axis: t at x = data-x0 + t * data-scale,
// its rows from data-y0 to data-y1 (all in the picture's own units), as
// fractions of its size; without them, the whole picture for the whole run.
function plot() {
    const box = svg && svg.viewBox && svg.viewBox.baseVal;
    const width = box && box.width ? box.width : 1, height = box && box.height ? box.height : 1;
    const at = name => (svg && svg.hasAttribute(name) ? parseFloat(svg.getAttribute(name)) : null);
    const x0 = at("data-x0"), scale = at("data-scale");
    return {x0: x0 !== null ? x0 / width : 0, scale: scale !== null ? scale / width : 1 / (model.end || 1),
            top: (at("data-y0") || 0) / height, bottom: (at("data-y1") || height) / height,
            below: Math.min(height, (at("data-y1") || height) + 20) / height};   // under the axis's numbers
}
const area = plot();
function fraction(t) { return area.x0 + area.scale * t; }
function timeAt(f) { return (f - area.x0) / area.scale; }

// A run of the same words within 10 ms of one another (a loop of kills)
// said once, with how many times and over what span, as the picture and
// the transcript say it; a run the model holds as one counts as many.
function folded(list) {
    const runs = [], open = new Map();
    for (const h of list) {
        const run = open.get(h.text), n = h.n || 1, to = h.n ? h.to : h.t;
        if (run && h.t - run.to < 0.01) {
            run.count += n;
            run.to = Math.max(run.to, to);
            continue;
        }
        const r = {t: h.t, text: h.text, to, count: n};
        open.set(h.text, r);
        runs.push(r);
    }
    return runs.map(r => ({t: r.t, text: r.count >= 3 ? say("repeated", r.text, r.count, seconds(r.t).slice(0, -2), seconds(r.to)) : r.text}));
}

function showNow(t) {
    const list = document.getElementById("now-list");
    // Only what has happened: the panels and the terminal show nothing later.
    list.replaceChildren(...folded(happenings.filter(h => h.t <= t + EPS && t - (h.n ? h.to : h.t) <= NEAR))
        .map(h => el("li", {}, h.text)));
    if (!list.children.length)
        list.append(el("li", {class: "muted"}, W.nothing_now));
}

function show(t) {
    now = Math.min(Math.max(t, 0), model.end);
    slider.value = now;
    slider.setAttribute("aria-valuetext", seconds(now));
    document.getElementById("time").textContent = "t = " + seconds(now);
    for (const e of [document.getElementById("cursor"), document.getElementById("veil")]) {
        e.style.left = (fraction(now) * 100) + "%";
        e.style.top = (area.top * 100) + "%";
        e.style.height = ((area.bottom - area.top) * 100) + "%";
    }
    const below = document.getElementById("veil-below");
    below.style.top = (area.below * 100) + "%";
    const veiled = Boolean(asked && !asked.revealed);
    for (const id of ["veil", "veil-below"])
        document.getElementById(id).hidden = !veiled;
    document.getElementById("below").hidden = veiled;
    neutralWaits(veiled ? now : null);
    keepCursorInView();
    document.getElementById("panels").replaceChildren(...model.processes.map(p => panel(p, now)));
    const shown = roots.map(r => terminal(r, now));
    document.getElementById("terminals").replaceChildren(...shown.map(s => s.box));
    shown.forEach(s => { s.screen.scrollTop = s.screen.scrollHeight; });
    showNow(now);
    if (!playing)   // a browser throttles an address changed at every frame
        keepFragment();
}

// On a narrow screen the picture scrolls: keep the cursor in sight, and
// the rows' names too, with a copy of the picture's left margin over the
// scrolled rows.
function keepCursorInView() {
    const scroll = document.getElementById("scroll");
    const x = fraction(now) * stage.offsetWidth, names = area.x0 * stage.offsetWidth;
    if (x < scroll.scrollLeft + names + 20 || x > scroll.scrollLeft + scroll.clientWidth - 20)
        scroll.scrollLeft = Math.max(0, x - names - (scroll.clientWidth - names) / 2);
    placeNames();
    fitBelow();
}

// The lists and the legend under the axis, as lines of text that wrap to
// a narrow screen (each with the marks drawn left of it), instead of the
// picture's own, which would need scrolling sideways to read.
function copyBelow() {
    const below = document.getElementById("below");
    if (!svg || !svg.hasAttribute("data-y1"))
        return;
    const top = parseFloat(svg.getAttribute("data-y1")) + 40;
    const lines = new Map();
    for (const t of svg.querySelectorAll("text")) {
        const y = parseFloat(t.getAttribute("y"));
        if (y > top)
            (lines.get(y) || lines.set(y, []).get(y)).push(t);
    }
    const marks = [...svg.children].filter(e => e.tagName !== "text" && typeof e.getBBox === "function");
    for (const [y, texts] of [...lines].sort((a, b) => a[0] - b[0])) {
        texts.sort((a, b) => parseFloat(a.getAttribute("x")) - parseFloat(b.getAttribute("x")));
        const x = parseFloat(texts[0].getAttribute("x"));
        const line = el("p", {class: texts.some(t => t.getAttribute("font-weight") === "bold") ? "head" : ""});
        const swatch = marks.filter(m => {
            const b = m.getBBox();
            return b.x + b.width <= x && b.y >= y - 16 && b.y + b.height <= y + 4;
        });
        if (swatch.length) {
            const s = document.createElementNS(svg.namespaceURI, "svg");
            s.setAttribute("viewBox", "0 " + (y - 14) + " " + Math.max(20, x - 4) + " 18");
            s.setAttribute("aria-hidden", "true");
            s.append(svg.querySelector("defs").cloneNode(true), ...swatch.map(m => m.cloneNode(true)));
            line.append(s);
        }
        line.append(texts.map(t => t.textContent).join(" "));
        below.append(line);
    }
}

// On a screen too narrow for the whole picture, the picture stops at its
// axis and the lists follow as text.
function fitBelow() {
    const scroll = document.getElementById("scroll"), narrow = scroll.clientWidth < stage.offsetWidth;
    document.body.classList.toggle("narrow", narrow);
    scroll.style.maxHeight = narrow ? Math.ceil(area.below * stage.offsetHeight + 34) + "px" : "";
}

function placeNames() {
    const names = document.getElementById("names"), scroll = document.getElementById("scroll");
    if (!names)
        return;
    const w = stage.offsetWidth, h = stage.offsetHeight;
    names.hidden = scroll.scrollLeft < area.x0 * w / 2;   // the picture's own names half gone
    names.style.left = scroll.scrollLeft + "px";
    names.style.top = area.top * h + "px";
    names.style.height = (area.bottom - area.top) * h + "px";
    names.style.width = Math.max(0, area.x0 * w - 2) + "px";
    names.firstChild.style.width = w + "px";
    names.firstChild.style.marginTop = -area.top * h + "px";
}

function copyNames() {
    if (!svg || !svg.hasAttribute("data-x0"))
        return;
    const names = el("div", {id: "names", "aria-hidden": "true", hidden: ""});
    names.append(svg.cloneNode(true));
    stage.append(names);
    document.getElementById("scroll").addEventListener("scroll", placeNames);
}

function keepFragment() {
    const hash = "#t=" + String(parseFloat(now.toFixed(6)));
    if (location.hash === hash)
        return;
    try {
        history.replaceState(null, "", hash);
    } catch (e) {
        location.replace(hash);
    }
}

// ---- predict, then reveal ----------------------------------------------------------------

// A wait's colour tells how it ends: while a question is open, each wait
// that runs across the cursor is drawn in one neutral colour, its end
// being the answer.
function neutralWaits(t) {
    if (!svg)
        return;
    const box = svg.viewBox && svg.viewBox.baseVal, width = box && box.width ? box.width : 1;
    const x = t === null ? null : fraction(t) * width;
    for (const r of svg.querySelectorAll("rect.wait")) {
        const x0 = parseFloat(r.getAttribute("x")), x1 = x0 + parseFloat(r.getAttribute("width"));
        r.style.fill = x !== null && x0 <= x && x < x1 ? "#d0d3d4" : "";
    }
}

// The answer's words are put on the page only when it is revealed.
function answerOf(q) {
    const next = model.questions.find(o => o.t > q.t + EPS);
    const until = next ? next.t : model.end;
    return folded(happenings.filter(h => h.t > q.t + EPS && h.t <= until + EPS && !h.brief)).slice(0, 12);
}

function ask(q) {
    asked = {q, revealed: false};
    document.getElementById("q-text").textContent = q.text;
    document.getElementById("q-list").replaceChildren();
    document.getElementById("q-answer").hidden = true;
    document.getElementById("q-reveal").hidden = false;
    document.getElementById("question").hidden = false;
}

function unask() {
    asked = null;
    document.getElementById("question").hidden = true;
}

function reveal() {
    if (!asked)
        return;
    asked.revealed = true;
    document.getElementById("q-list").replaceChildren(
        ...answerOf(asked.q).map(h => el("li", {}, seconds(h.t) + ": " + h.text)));
    document.getElementById("q-answer").hidden = false;
    document.getElementById("q-reveal").hidden = true;
    show(now);
}

function questionAt(t) { return model.questions.find(q => Math.abs(q.t - t) <= EPS); }

function moveTo(t) {
    const q = questionAt(t);
    if (!q)
        unask();
    else if (!asked || asked.q !== q)
        ask(q);
    show(t);
}

// ---- moving -----------------------------------------------------------------------------

function step(direction) {
    const target = direction > 0 ? moments.find(m => m > now + EPS) : [...moments].reverse().find(m => m < now - EPS);
    moveTo(target === undefined ? (direction > 0 ? model.end : 0) : target);
}

// Play runs on the clock, in steps of a frame or so: the cursor moves as
// far as the time that passed (times the speed), and stops at a question.
const TICK = 20;   // ms
function setPlaying(on) {
    const was = playing;
    playing = on;
    const b = document.getElementById("b-play");
    b.textContent = on ? W.pause : W.play;
    b.setAttribute("aria-pressed", on ? "true" : "false");
    if (was && !on)
        keepFragment();
    if (on) {
        if (now >= model.end - EPS)
            moveTo(0);
        unask();
        show(now);
        lastFrame = performance.now();
        setTimeout(frame, TICK);
    }
}

function frame() {
    if (!playing)
        return;
    const stamp = performance.now();
    const speed = parseFloat(document.getElementById("speed").value);
    const to = now + (stamp - lastFrame) / 1000 * speed;
    lastFrame = stamp;
    const q = model.questions.find(o => o.t > now + EPS && o.t <= to);
    if (q || to >= model.end) {
        setPlaying(false);
        moveTo(q ? q.t : model.end);
        if (q)
            document.getElementById("q-reveal").focus();
        return;
    }
    show(to);
    setTimeout(frame, TICK);
}

function onKey(e) {
    if (e.altKey || e.ctrlKey || e.metaKey || e.target.tagName === "SELECT")
        return;
    const keys = {ArrowLeft: () => step(-1), ArrowRight: () => step(1), Home: () => moveTo(0), End: () => moveTo(model.end)};
    if (keys[e.key]) {
        e.preventDefault();
        setPlaying(false);
        keys[e.key]();
    }
}

function onClick(e) {
    const r = stage.getBoundingClientRect();
    const f = (e.clientX - r.left) / r.width;
    setPlaying(false);
    moveTo(timeAt(f));
}

function fromFragment() {
    const m = /^#t=([0-9]+(?:\.[0-9]*)?)$/.exec(location.hash);
    return m ? parseFloat(m[1]) : 0;
}

function words() {
    for (const e of document.querySelectorAll("[data-w]"))
        e.textContent = W[e.getAttribute("data-w")];
    for (const e of document.querySelectorAll("[data-w-label]")) {
        e.setAttribute("aria-label", W[e.getAttribute("data-w-label")]);
        e.setAttribute("title", W[e.getAttribute("data-w-label")]);
    }
}

function start() {
    words();
    copyNames();
    copyBelow();
    slider.max = model.end;
    slider.addEventListener("input", () => { setPlaying(false); moveTo(parseFloat(slider.value)); });
    document.addEventListener("keydown", onKey);
    stage.addEventListener("click", onClick);
    document.getElementById("b-start").addEventListener("click", () => { setPlaying(false); moveTo(0); });
    document.getElementById("b-end").addEventListener("click", () => { setPlaying(false); moveTo(model.end); });
    document.getElementById("b-prev").addEventListener("click", () => { setPlaying(false); step(-1); });
    document.getElementById("b-next").addEventListener("click", () => { setPlaying(false); step(1); });
    document.getElementById("b-play").addEventListener("click", () => setPlaying(!playing));
    document.getElementById("q-reveal").addEventListener("click", reveal);
    window.addEventListener("resize", keepCursorInView);
    window.addEventListener("load", keepCursorInView);
    window.addEventListener("hashchange", () => { if (Math.abs(fromFragment() - now) > 0.005) moveTo(fromFragment()); });
    setPlaying(false);
    moveTo(fromFragment());
}

start();
})();
