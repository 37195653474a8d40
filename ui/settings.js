// The settings window: the first-run setup until it is completed, then the
// sections of the settings with a sidebar and a bottom bar. Every control sends
// an action or a command at once; the page keeps only what it is showing.
"use strict";

const SECTIONS = [
  { id: "today", label: "Today", subtitle: "What your screen is doing now, and the rest of the day.", content: todaySection },
  { id: "schedule", label: "Schedule", subtitle: "How warm and dim each part of the day gets.", content: scheduleSection },
  { id: "location", label: "Location", subtitle: "Sunrise and sunset for Follow the Sun.", content: locationSection },
  { id: "displays", label: "Displays", subtitle: "Which screens Tawnlit adjusts, and how.", content: displaysSection },
  { id: "general", label: "General", subtitle: "Start at login, updates and setup.", content: generalSection },
  { id: "about", label: "About", subtitle: "Version and acknowledgements.", content: aboutSection },
];

const METHOD_LABELS = {
  magnification: "Windows color filter (all displays)",
  gammaRamp: "Display gamma ramps",
  x11: "X11 (XRandR) gamma",
  wlroots: "Wayland gamma control",
  gnomeNightLight: "GNOME Night Light",
  kdeNightLight: "KDE Night Light",
  unsupported: "Not available on this system",
};

const MODE_CHOICES = [["sun", "Follow the Sun"], ["schedule", "Clock schedule"], ["manual", "Manual"]];
const PROFILE_CHOICES = [["comfort", "Comfort"], ["strict", "Strict"]];
const SUNSET_OFFSETS = [-60, -45, -30, -15, 0, 15, 30, 45, 60];
const WIND_DOWN_CHOICES = [0, 30, 45, 60, 90, 120, 150, 180];

// Fields whose focus holds rendering back, so that a poll never tears down a
// control in use: the city search with its results, the time fields and the
// selections.
const EDITABLE = 'input[type="text"], input[type="time"], select, .results button';

const root = $("#app");
let page = "today";
let step = 0;
let profileChosen = false;
let cityQuery = "";
let cityResults = [];
let dragging = false;
// The result list on screen, rebuilt alone while the search field has the focus.
let resultList = null;
// The view on screen (a setup step or a section): a render of the same view
// keeps the scrolling area where the user left it, or every poll would throw
// the content back to its top.
let shownView = null;

function editing() {
  const active = document.activeElement;
  return Boolean(active && root.contains(active) && active.matches(EDITABLE));
}

function logFailure(what) {
  return (error) => console.error(what + " failed:", errorText(error));
}

function methodLabel(method) {
  const name = asText(method);
  return Object.prototype.hasOwnProperty.call(METHOD_LABELS, name) ? METHOD_LABELS[name] : name;
}

function clock(fraction) {
  if (typeof fraction !== "number" || !Number.isFinite(fraction)) return "—";
  return minutesToTime(Math.round(fraction * 1440) % 1440);
}

function detail(a, b) {
  return el("div", { class: "detail" }, el("span", null, a), el("span", { class: "value" }, b));
}

function prefs(patch) {
  return Tawnlit.act("prefs", patch);
}

function toggle(label, checked, onChange) {
  const box = el("input", {
    type: "checkbox",
    checked: Boolean(checked),
    onchange: () => onChange(box.checked),
  });
  return el("label", { class: "toggle" }, box, el("span", null, label));
}

function timeField(label, minutes, onChange) {
  const input = el("input", { type: "time", value: minutesToTime(minutes) });
  input.addEventListener("change", () => {
    const value = timeToMinutes(input.value);
    if (value !== null) onChange(value);
  });
  return el("label", { class: "field" }, el("span", null, label), input);
}

function selectField(label, choices, current, onPick) {
  const select = el("select", null, choices.map(([value, text]) =>
    el("option", { value, selected: value === current }, text)));
  // Nothing marked: show the first choice, as the browser would for a fresh list.
  if (!choices.some(([value]) => value === current)) select.selectedIndex = 0;
  select.addEventListener("change", () => {
    // Give the focus back so the reply can be rendered.
    select.blur();
    onPick(Number(select.value));
  });
  return el("label", { class: "field" }, el("span", null, label), select);
}

function capabilityNote(state) {
  const note = asObject(asObject(state).capabilities).note;
  return typeof note === "string" ? el("div", { class: "notice" }, note) : null;
}

function cityResultButtons() {
  return cityResults.filter(isObject).map((result) => {
    const location = asObject(result.location);
    return el("button", {
      type: "button",
      // Keep the focus in the field until the click lands, so that no poll
      // replaces the list between press and release.
      onmousedown: (event) => event.preventDefault(),
      onclick: () => pickCity(result),
    }, asText(result.label), el("span", { class: "caption" }, "  ·  " + asText(location.timeZone)));
  });
}

function showCityResults() {
  if (resultList && resultList.isConnected) resultList.replaceChildren(...cityResultButtons());
}

function searchCities(query) {
  return invoke(Commands.searchCities, { query }).then((results) => {
    cityResults = asList(results);
    showCityResults();
  }, logFailure("City search"));
}

function pickCity(result) {
  cityQuery = "";
  cityResults = [];
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  prefs({ location: result.location });
}

function citySearch(state) {
  const field = el("input", {
    type: "text",
    class: "text",
    placeholder: "Search for a city",
    "aria-label": "City",
    value: cityQuery,
    oninput: () => {
      cityQuery = field.value;
      searchCities(cityQuery);
    },
  });
  resultList = el("div", { class: "results" }, cityResultButtons());
  return el("div", { class: "stack city-search" },
    field,
    resultList,
    el("p", { class: "caption" },
      "City search works offline from a built-in list. Only the chosen city's rounded coordinates and time zone are saved on this computer."));
}

function card(...children) {
  return el("section", { class: "card stack" }, ...children);
}

// Sections

function todaySection(state) {
  const prefsView = asObject(state.prefs);
  const paused = state.paused === true;
  const manual = prefsView.mode === "manual";
  const brightness = asNumber(asObject(state.target).brightness, 1);
  return [
    card(
      el("div", { class: "row spread" },
        el("div", null,
          el("div", { class: "big" }, paused ? "Ready when you are" : asText(state.phase)),
          el("div", { class: "muted" }, paused
            ? "Tawnlit's screen adjustment is paused."
            : asText(state.targetLabel) + " · " + Math.round(brightness * 100) + "% software brightness")),
        paused ? el("button", { type: "button", class: "btn primary", onclick: () => Tawnlit.act("activate") }, "Activate") : null),
      timeline(state),
      manual ? null : el("div", { class: "grid2" },
        detail("Sunrise", clock(state.sunrise)),
        detail("Sunset", clock(state.sunset))),
      typeof state.fallback === "string" ? el("div", { class: "notice" }, state.fallback) : null,
      el("p", { class: "caption" }, asText(state.nextText) + " Time zone: " + asText(state.timeZone) + ".")),
    capabilityNote(state),
  ];
}

function sunsetOffsetLabel(minutes) {
  if (minutes === 0) return "Sunset";
  return Math.abs(minutes) + " minutes " + (minutes < 0 ? "before" : "after") + " sunset";
}

function scheduleSection(state) {
  const p = asObject(state.prefs);
  const capabilities = asObject(state.capabilities);
  const manual = p.mode === "manual";
  const strength = asNumber(p.strength, 0.5);

  const modeCard = card(
    el("h2", null, "Mode"),
    segmented(MODE_CHOICES, p.mode, (mode) => Tawnlit.act("mode", mode), "Mode"),
    manual ? null : segmented(PROFILE_CHOICES, p.profile, (profile) => Tawnlit.act("profile", profile), "Profile"),
    manual ? null : slider({
      title: "Intensity",
      value: strength,
      min: 0, max: 1, step: 0.01,
      text: Math.round(strength * 100) + "%",
      left: "Gentle", right: "Strong",
      onChange: (v) => Tawnlit.act("saveStrength", v),
    }));
  if (manual) return [modeCard];

  const offsets = SUNSET_OFFSETS.slice();
  if (typeof p.sunsetOffset === "number" && !offsets.includes(p.sunsetOffset)) offsets.push(p.sunsetOffset);
  offsets.sort((a, b) => a - b);

  const fields = [
    timeField("Weekday wake", p.weekdayWake, (m) => prefs({ weekdayWake: m })),
    timeField("Weekday bedtime", p.weekdayBed, (m) => prefs({ weekdayBed: m })),
    timeField("Weekend wake", p.weekendWake, (m) => prefs({ weekendWake: m })),
    timeField("Weekend bedtime", p.weekendBed, (m) => prefs({ weekendBed: m })),
    p.mode === "schedule" ? timeField("Evening starts", p.eveningTime, (m) => prefs({ eveningTime: m })) : null,
    p.mode === "sun" ? selectField("Evening colors by",
      offsets.map((m) => [m, sunsetOffsetLabel(m)]), p.sunsetOffset,
      (m) => prefs({ sunsetOffset: m })) : null,
    selectField("Wind-down before bed",
      WIND_DOWN_CHOICES.map((m) => [m, m === 0 ? "Off" : m + " minutes"]), p.windDownMinutes,
      (m) => prefs({ windDownMinutes: m })),
  ];

  const toggles = [
    capabilities.dimming === true ? toggle("Dim the screen in the evening and at bedtime",
      p.adjustBrightness === true, (on) => prefs({ adjustBrightness: on })) : null,
    capabilities.redStyles === true ? toggle("Red-dominant colors at bedtime",
      p.redNight === true, (on) => prefs({ redNight: on })) : null,
  ].filter(Boolean);

  return [
    modeCard,
    card(el("h2", null, "Your day"), el("div", { class: "grid2" }, fields)),
    toggles.length > 0 ? card(toggles) : null,
  ];
}

function locationSection(state) {
  const location = isObject(asObject(state.prefs).location) ? state.prefs.location : null;
  const coordinate = (v) => asNumber(v, 0).toFixed(2);
  return [card(
    el("h2", null, location ? asText(location.name) : "No city chosen"),
    location ? el("p", { class: "caption" },
      coordinate(location.latitude) + ", " + coordinate(location.longitude) + " · " + asText(location.timeZone)) : null,
    citySearch(state))];
}

function displaysSection(state) {
  const capabilities = asObject(state.capabilities);
  const displays = asList(state.displays).filter(isObject);
  const excluded = asList(asObject(state.prefs).excludedDisplays).filter((k) => typeof k === "string");
  const available = (yes) => (yes === true ? "Available" : "Not available here");
  const perDisplay = capabilities.perDisplay === true;

  const rows = displays.map((display) => {
    const key = asText(display.key);
    const name = asText(display.name) + (display.builtIn === true ? " (built-in)" : "");
    if (!perDisplay) return el("div", { class: "display" }, name);
    return toggle(name, !excluded.includes(key), (on) => prefs({
      excludedDisplays: on ? excluded.filter((k) => k !== key) : excluded.concat([key]),
    }));
  });

  return [
    card(
      detail("Screen control", methodLabel(capabilities.method)),
      detail("Dimming", available(capabilities.dimming)),
      detail("Red styles", available(capabilities.redStyles))),
    capabilityNote(state),
    card(
      el("h2", null, "Displays"),
      displays.length === 0 ? el("p", { class: "muted" }, "No displays reported.") : null,
      rows,
      perDisplay ? null : el("p", { class: "caption" }, "On this system one setting applies to every display.")),
  ];
}

function installUpdate() {
  invoke(Commands.installUpdate, {}).catch((error) => window.alert(errorText(error)));
}

function checkForUpdates() {
  invoke(Commands.checkUpdate, {}).then((state) => Tawnlit.set(state), logFailure("Checking for updates"));
}

function openLink(target) {
  invoke(Commands.openLink, { target }).catch(logFailure("Opening a link"));
}

function generalSection(state) {
  const p = asObject(state.prefs);
  const version = asText(state.version);
  const updateVersion = typeof state.updateVersion === "string" ? state.updateVersion : null;
  return [
    card(
      toggle("Start Tawnlit when I log in", p.launchAtLogin === true, (on) => prefs({ launchAtLogin: on })),
      el("p", { class: "caption" },
        "Restore normal colors at any time with Ctrl+Alt+Shift+R (not available on Wayland desktops).")),
    card(
      el("h2", null, "Version " + version),
      updateVersion !== null ? el("div", { class: "row spread" },
        el("span", null, "Tawnlit " + updateVersion + " is available."),
        el("button", { type: "button", class: "btn primary", onclick: installUpdate }, "Update and restart")) : null,
      typeof state.updateError === "string" ? el("div", { class: "notice" }, state.updateError) : null,
      el("div", { class: "row" },
        el("button", { type: "button", class: "btn", onclick: checkForUpdates }, "Check for updates"),
        el("button", { type: "button", class: "btn quiet", onclick: () => openLink("download") }, "Download page")),
      el("p", { class: "caption" },
        "Tawnlit looks for a new version about once a day. It downloads and restarts only when you choose.")),
    card(
      el("div", null, el("button", {
        type: "button",
        class: "btn",
        onclick: () => {
          step = 0;
          profileChosen = false;
          Tawnlit.act("restartSetup");
        },
      }, "Run setup again")),
      el("div", null, el("button", { type: "button", class: "btn quiet", onclick: () => openLink("support") },
        "Help and support"))),
  ];
}

function aboutSection(state) {
  const version = asText(state.version);
  return [card(
    el("h2", null, "Tawnlit " + version),
    el("p", { class: "muted" }, "Warms and dims your screen with the sun.", el("br"),
      "© 2026 The Tawnlit developers."),
    el("pre", { class: "ack" }, [
      "City data: GeoNames gazetteer, licensed under CC BY 4.0.",
      "Fonts: Zen Old Mincho, Zen Kaku Gothic New, DM Mono — SIL Open Font License 1.1.",
      "Built with an open-source desktop shell and libraries under the MIT and Apache-2.0 licenses.",
    ].join("\n")))];
}

// The frame after setup

// The program's banner (why nothing can be saved, a failed restore), or null.
function bannerOf(state) {
  return typeof state.banner === "string" ? el("div", { class: "notice" }, state.banner) : null;
}

function frame(state, section) {
  const paused = state.paused === true;
  const banner = bannerOf(state);
  const nav = el("nav", { class: "sidebar", "aria-label": "Settings" },
    el("div", { class: "brand" }, el("span", { class: "dot" }), el("span", null, "Tawnlit")),
    SECTIONS.map((s) => el("button", {
      type: "button",
      class: "nav",
      "aria-current": s === section ? "page" : false,
      onclick: () => {
        page = s.id;
        render(Tawnlit.state);
      },
    }, s.label)),
    el("div", { class: "foot" }, asText(state.phase), el("br"), "Version " + asText(state.version)));

  const bar = el("div", { class: "bar" },
    el("span", { class: "next" }, asText(state.nextText)),
    el("button", { type: "button", class: "btn", onclick: () => Tawnlit.act("restore") }, "Restore colors"),
    paused
      ? el("button", { type: "button", class: "btn primary", onclick: () => Tawnlit.act("activate") }, "Activate")
      : el("button", { type: "button", class: "btn", onclick: () => Tawnlit.act("pause", {}) }, "Pause"));

  return el("div", { class: "frame" },
    nav,
    el("div", { class: "column" },
      el("header", { class: "header" }, el("h1", null, section.label), el("p", { class: "muted" }, section.subtitle)),
      el("div", { class: "content" }, banner, section.content(state)),
      bar));
}

// First-run setup

const STEP_TITLES = ["Welcome to Tawnlit", "How should your screen follow the day?", "Ready"];

function profileStep(state) {
  const profile = asObject(state.prefs).profile;
  const choice = (value, title, text) => el("button", {
    type: "button",
    class: profileChosen && profile === value ? "choice chosen" : "choice",
    "aria-pressed": profileChosen && profile === value ? "true" : "false",
    onclick: () => {
      profileChosen = true;
      Tawnlit.act("profile", value);
    },
  }, el("span", { class: "choice-title" }, title), el("span", { class: "muted" }, text));
  return [
    el("p", { class: "muted" }, "Choose how Tawnlit treats your screen. You can change this any time."),
    el("div", { class: "choices" },
      choice("comfort", "Comfort", "Natural colors all day. Warmer after sunset and dimmer at bedtime."),
      choice("strict", "Strict", "A light filter all day, then warmer and dimmer than Comfort from sunset on.")),
  ];
}

function modeStep(state) {
  const p = asObject(state.prefs);
  const location = isObject(p.location) ? p.location : null;
  return [
    segmented(MODE_CHOICES, p.mode, (mode) => Tawnlit.act("mode", mode), "Mode"),
    p.mode === "sun" ? card(
      el("h2", null, location ? "Location: " + asText(location.name) : "Choose your city"),
      citySearch(state)) : null,
    p.mode === "manual" ? null : card(
      el("h2", null, "Your usual bedtime"),
      el("div", { class: "grid2" },
        timeField("Weekdays", p.weekdayBed, (m) => prefs({ weekdayBed: m })),
        timeField("Weekends", p.weekendBed, (m) => prefs({ weekendBed: m })))),
  ];
}

function summaryStep(state) {
  const p = asObject(state.prefs);
  const location = isObject(p.location) ? p.location : null;
  const mode = p.mode === "sun"
    ? "Follow the Sun · " + (location ? asText(location.name) : "no city yet")
    : p.mode === "schedule" ? "Clock schedule" : "Manual";
  return [
    card(
      detail("Profile", p.profile === "strict" ? "Strict" : "Comfort"),
      detail("Mode", mode),
      detail("Screen control", methodLabel(asObject(state.capabilities).method)),
      detail("When you save", "Tawnlit activates")),
    capabilityNote(state),
    toggle("Start Tawnlit when I log in", p.launchAtLogin === true, (on) => prefs({ launchAtLogin: on })),
    el("div", { class: "notice" },
      "Tawnlit lives in the system tray. Normal colors are always one click away, or press Ctrl+Alt+Shift+R."),
  ];
}

function setup(state) {
  step = Math.min(2, Math.max(0, step));
  const content = [profileStep, modeStep, summaryStep][step](state);
  const move = (by) => () => {
    step += by;
    render(Tawnlit.state);
  };
  const finish = () => {
    Tawnlit.act("completeSetup").then(() => {
      page = "today";
      render(Tawnlit.state);
    });
  };
  return el("div", { class: "setup" },
    el("header", { class: "setup-head" },
      el("p", { class: "step" }, "Step " + (step + 1) + " of 3"),
      el("h1", null, STEP_TITLES[step])),
    el("div", { class: "setup-content stack" }, bannerOf(state), content),
    el("div", { class: "bar" },
      step > 0 ? el("button", { type: "button", class: "btn", onclick: move(-1) }, "Back") : null,
      el("span", { class: "next" }),
      step < 2
        ? el("button", {
            type: "button", class: "btn primary", disabled: step === 0 && !profileChosen, onclick: move(1),
          }, "Continue")
        : el("button", { type: "button", class: "btn primary", onclick: finish }, "Save and activate")));
}

function scrollingArea() {
  return $(".content, .setup-content", root);
}

function render(state) {
  if (!state || dragging || editing() || anyMenuOpen(root)) return;
  const view = asObject(state);
  const scrolled = scrollingArea();
  const scrollTop = scrolled ? scrolled.scrollTop : 0;
  let viewId;
  if (asObject(view.prefs).completedSetup !== true) {
    root.replaceChildren(setup(view));
    viewId = "setup " + step;
  } else {
    const section = SECTIONS.find((s) => s.id === page) || SECTIONS[0];
    root.replaceChildren(frame(view, section));
    viewId = "section " + section.id;
  }
  const area = scrollingArea();
  if (area && viewId === shownView) area.scrollTop = scrollTop;
  shownView = viewId;
  for (const input of $$('input[type="range"]', root)) {
    input.addEventListener("pointerdown", () => { dragging = true; });
    input.addEventListener("change", () => { dragging = false; });
  }
}

window.addEventListener("pointerup", () => {
  if (!dragging) return;
  dragging = false;
  Tawnlit.refresh();
});

// Nothing is in use in a hidden window: a field that kept the focus would hold
// back the rendering of the fresh state asked for when the window is shown.
document.addEventListener("visibilitychange", () => {
  if (document.hidden && editing()) document.activeElement.blur();
});

// Called by the program to bring a section forward, for example "setup" after
// it refused to activate before setup was completed.
window.tawnlitOpen = (key) => {
  page = String(key);
  render(Tawnlit.state);
};

function suggestCity() {
  invoke(Commands.suggestedCity, {}).then((city) => {
    const name = asText(asObject(asObject(city).location).name);
    if (name === "" || cityQuery !== "") return;
    cityQuery = name.split(",")[0];
    invoke(Commands.searchCities, { query: cityQuery }).then((results) => {
      cityResults = asList(results);
      showCityResults();
      render(Tawnlit.state);
    }, logFailure("City search"));
  }, logFailure("Suggesting a city"));
}

Tawnlit.on(render);
Tawnlit.start();
suggestCity();
