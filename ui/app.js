// Shared by both pages: the one way to the native side (invoke and the page
// object Tawnlit), and the helpers that build the pages. Loaded before the
// page's own script as a classic script, so its top-level names are globals.
"use strict";

// Every command the program answers, named once.
const Commands = Object.freeze({
  act: "act",
  window: "window",
  getState: "get_state",
  openLink: "open_link",
  panelHeight: "panel_height",
  checkUpdate: "check_update",
  searchCities: "search_cities",
  suggestedCity: "suggested_city",
  installUpdate: "install_update",
});

// Calls a program command through the bridge that the shell injects before any
// page script runs. Resolves with the parsed reply; rejects with the error text.
// This is the only code that touches the bridge.
function invoke(command, args) {
  const bridge = window.__TAWNLIT__;
  if (!bridge || typeof bridge.invoke !== "function") {
    return Promise.reject("The command bridge is not available.");
  }
  try {
    return Promise.resolve(bridge.invoke(command, args === undefined ? {} : args))
      .catch((error) => Promise.reject(errorText(error)));
  } catch (error) {
    return Promise.reject(errorText(error));
  }
}

function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

// Readers that give the page a usable value whatever a reply holds, so that a
// malformed state object never stops a render half-way.
function asObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : {};
}
function asList(value) {
  return Array.isArray(value) ? value : [];
}
function asText(value, fallback = "") {
  return typeof value === "string" ? value : fallback;
}
function asNumber(value, fallback) {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}
function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

const Tawnlit = {
  state: null,
  listeners: [],

  refresh() {
    return invoke(Commands.getState, {}).then(
      (state) => this.set(state),
      (error) => console.warn("get_state failed:", errorText(error)));
  },

  act(action, value) {
    const args = { action };
    if (value !== undefined) args.value = value;
    return invoke(Commands.act, args).then(
      (state) => this.set(state),
      (error) => console.error("Action " + action + " failed:", errorText(error)));
  },

  set(state) {
    this.state = state;
    this.emit();
  },

  emit() {
    for (const listener of this.listeners) {
      try {
        listener(this.state);
      } catch (error) {
        // A state the page cannot show leaves the last rendering in place.
        console.error("Render failed:", error);
      }
    }
  },

  on(listener) {
    this.listeners.push(listener);
  },

  // Polls once a second while the page is shown. A hidden page keeps no timer
  // running, so that its web process can sleep.
  start() {
    let timer = null;
    const follow = () => {
      if (document.hidden) {
        clearInterval(timer);
        timer = null;
      } else if (timer === null) {
        timer = setInterval(() => this.refresh(), 1000);
      }
    };
    this.refresh();
    follow();
    document.addEventListener("visibilitychange", () => {
      if (!document.hidden) this.refresh();
      follow();
    });
  },
};

function $(sel, root = document) {
  return root.querySelector(sel);
}

function $$(sel, root = document) {
  return Array.from(root.querySelectorAll(sel));
}

function setAttributes(node, attrs) {
  for (const [name, value] of Object.entries(attrs || {})) {
    if (name.startsWith("on")) {
      // Listeners only: a handler given as text would be inline script.
      if (typeof value === "function") node.addEventListener(name.slice(2), value);
    } else if (value === true) {
      node.setAttribute(name, "");
    } else if (value !== false && value !== null && value !== undefined) {
      node.setAttribute(name, String(value));
    }
  }
}

function appendChildren(node, children) {
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
}

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  setAttributes(node, attrs);
  appendChildren(node, children);
  return node;
}

const SVG_NS = "http://www.w3.org/2000/svg";

function svg(tag, attrs, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  setAttributes(node, attrs);
  appendChildren(node, children);
  return node;
}

function pad2(n) {
  return String(n).padStart(2, "0");
}

function minutesToTime(m) {
  const minutes = Math.max(0, Math.floor(asNumber(m, 0)));
  return pad2(Math.floor(minutes / 60)) + ":" + pad2(minutes % 60);
}

// "07:30" -> 450; null for anything that is not hours, a colon and minutes.
function timeToMinutes(t) {
  const match = /^(\d{1,2}):(\d{2})/.exec(asText(t));
  if (!match) return null;
  return Number(match[1]) * 60 + Number(match[2]);
}

function kelvinColor(k) {
  const t = asNumber(k, 6500) / 100;
  const red = t <= 66 ? 255 : 329.7 * Math.pow(t - 60, -0.1332);
  const green = t <= 66 ? 99.47 * Math.log(t) - 161.12 : 288.12 * Math.pow(t - 60, -0.0755);
  const blue = t >= 66 ? 255 : t <= 19 ? 0 : 138.52 * Math.log(t - 10) - 305.04;
  const channel = (v) => Math.round(Math.min(255, Math.max(0, Number.isNaN(v) ? 0 : v)));
  return "rgb(" + channel(red) + "," + channel(green) + "," + channel(blue) + ")";
}

const TIMELINE = Object.freeze({ width: 324, height: 70, barTop: 56 });

function timeline(state) {
  const W = TIMELINE.width;
  const top = TIMELINE.barTop;
  const view = asObject(state);
  const segments = asList(view.segments).filter(isObject);

  const bar = [];
  if (segments.length === 0) {
    bar.push(svg("rect", { x: 0, y: top, width: W, height: 6, fill: "rgba(255,255,255,0.15)" }));
  } else {
    segments.forEach((segment, i) => {
      const start = asNumber(segment.start, 0);
      const next = i + 1 < segments.length ? asNumber(segments[i + 1].start, 1) : 1;
      bar.push(svg("rect", {
        x: start * W,
        y: top,
        width: Math.max(1, (next - start) * W + 0.5),
        height: 6,
        fill: kelvinColor(segment.kelvin),
        opacity: 0.85,
      }));
    });
  }

  const sunKnown = typeof view.sunrise === "number";
  const rise = asNumber(view.sunrise, 0.27);
  const set = asNumber(view.sunset, 0.73);
  const arc = svg("path", {
    d: "M0 54 L" + rise * W + " 54 Q" + ((rise + set) / 2) * W + " -26 " + set * W + " 54 L" + W + " 54",
    fill: "none",
    stroke: "#f2a65a",
    "stroke-width": 2,
    opacity: sunKnown ? 0.9 : 0.35,
  });

  const x = asNumber(view.nowFraction, 0) * W;
  const marker = [
    svg("line", {
      x1: x, y1: 4, x2: x, y2: top + 8,
      stroke: "rgba(255,255,255,0.35)", "stroke-dasharray": "2 3",
    }),
    svg("circle", { cx: x, cy: 59, r: 4.5, fill: "#f2a65a", stroke: "#2b2724", "stroke-width": 2 }),
  ];

  const image = svg("svg", {
    viewBox: "0 0 " + W + " " + (TIMELINE.height + 4),
    role: "img",
    "aria-label": "Today's schedule",
  }, bar, arc, marker);

  return el("div", { class: "timeline" },
    image,
    el("div", { class: "hours" }, ["00", "06", "12", "18", "24"].map((h) => el("span", null, h))));
}

function sliderFill(input) {
  const min = Number(input.min);
  const max = Number(input.max);
  const fraction = max > min ? (Number(input.value) - min) / (max - min) : 0;
  input.style.setProperty("--fill", fraction * 100 + "%");
}

function slider(options) {
  const o = asObject(options);
  const input = el("input", {
    type: "range",
    min: o.min,
    max: o.max,
    step: o.step,
    disabled: Boolean(o.disabled),
    "aria-label": o.title,
  });
  // Set after min, max and step, so the browser does not clamp it to a default range.
  input.value = String(o.value);
  sliderFill(input);
  input.addEventListener("input", () => {
    sliderFill(input);
    if (typeof o.onInput === "function") o.onInput(Number(input.value));
  });
  input.addEventListener("change", () => {
    if (typeof o.onChange === "function") o.onChange(Number(input.value));
  });
  const hasEnds = o.left !== undefined || o.right !== undefined;
  return el("div", { class: "slider" },
    el("div", { class: "head" }, el("span", null, o.title), el("span", null, o.text)),
    input,
    hasEnds ? el("div", { class: "ends" }, el("span", null, o.left), el("span", null, o.right)) : null);
}

function segmented(options, current, onPick, label) {
  return el("div", { class: "seg", role: "group", "aria-label": label },
    asList(options).map(([value, text]) => el("button", {
      type: "button",
      "aria-pressed": value === current ? "true" : "false",
      onclick: () => onPick(value),
    }, text)));
}

// A drop-down menu: a disclosure element whose items close it when picked, so
// that the reply to the pick is rendered at once.
function menu(summary, items, className = "") {
  const details = el("details", { class: ("menu " + className).trim() });
  const close = () => { details.open = false; };
  const entries = asList(items).map((item) => {
    if (item === "separator") return el("div", { class: "separator", role: "separator" });
    return el("button", {
      type: "button",
      class: "item",
      disabled: Boolean(item.disabled),
      onclick: () => { close(); item.onPick(); },
    }, item.text);
  });
  details.append(summary, el("div", { class: "items" }, entries));
  return details;
}

function anyMenuOpen(root = document) {
  return $$("details.menu[open]", root).length > 0;
}

document.addEventListener("click", (event) => {
  for (const open of $$("details.menu[open]")) {
    if (!open.contains(event.target)) open.open = false;
  }
});

// A menu left open when the window is hidden would hold back the rendering of
// the fresh state asked for when it is shown again.
document.addEventListener("visibilitychange", () => {
  if (!document.hidden) return;
  for (const open of $$("details.menu[open]")) open.open = false;
});
