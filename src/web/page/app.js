// The node's page: six views of the window's panes, kept current by the node's event stream
// (/api/v1/events) and driving the node through its JSON API. Every text that comes from the
// node is put into the page as text, never as markup: file names and searches come from
// other people.
"use strict";

// How each table is shown: columns left out, columns of numbers, the column that shows
// progress, whether rows can be picked, what a double click does.
const TABLES = {
  connections: { pick: true },
  hosts: { pick: true, dblclick: (key) => runRows("hosts/connect", [key], "hosts") },
  uploads: { pick: true, progress: 2 },
  downloads: { pick: true, progress: 2, hide: [3], sizes: [1] },
  queue: { pick: true, hide: [2], sizes: [1] },
  results: {
    pick: true, sizes: [1], numbers: [2], sortable: true, location: 3,
    dblclick: (key) => downloadResults([key]),
  },
  monitor: { pick: false, dblclick: (key) => searchMonitored(key) },
};

const VIEWS = ["net", "uploads", "downloads", "search", "monitor", "config"];
const EMPTY = {
  connections: "No connections. Add a host below, or connect one from the host catcher.",
  hosts: "The host catcher is empty. \u201cGet More\u201d asks the network for hosts.",
  uploads: "Nobody is downloading from this node right now.",
  downloads: "No downloads. Search, then download what you find.",
  queue: "The queue is empty.",
  results: "No results yet. Type a search above and press Enter.",
  monitor: "No searches seen. Turn the monitor on to watch the searches passing through.",
};

const state = {
  tables: {},
  config: null,
  selected: {},
  editing: new Set(),
  live: false,
};

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// --- Notices: every error is shown beside what caused it. ---

function noticeFor(source) {
  if (typeof source === "string") return $("notice-" + source) || document.querySelector(`[data-notice="${source}"]`);
  const card = source && source.closest(".card, .status, .view");
  return card ? card.querySelector(".notice") : null;
}

function showNotice(where, text, isError) {
  const notice = noticeFor(where);
  if (!notice) return;
  notice.textContent = text;
  notice.className = "notice" + (isError ? " error" : text ? " ok" : "");
  clearTimeout(notice.timer);
  if (!isError && text) notice.timer = setTimeout(() => { notice.textContent = ""; }, 2500);
}

// --- Talking to the node. ---

async function post(path, body, where) {
  let response;
  try {
    response = await fetch("/api/v1/" + path, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body || {}),
    });
  } catch (e) {
    showNotice(where, "The node cannot be reached.", true);
    return null;
  }
  if (response.status === 401) showLogin();
  const type = response.headers.get("Content-Type") || "";
  const data = type.startsWith("application/json") ? await response.json().catch(() => null) : await response.text();
  if (!response.ok) {
    showNotice(where, (data && data.error) || `The node answered ${response.status}.`, true);
    return null;
  }
  showNotice(where, "", false);
  return data === null ? {} : data;
}

function selectedKeys(table) {
  const chosen = state.selected[table];
  return chosen ? [...chosen] : [];
}

async function runRows(path, keys, table, where) {
  if (!keys.length) {
    showNotice(where || table, "Select one or more rows first.", true);
    return null;
  }
  const done = await post(path, { rows: keys }, where || table);
  if (done) {
    state.selected[table] = new Set();
    renderTable(table);
  }
  return done;
}

async function downloadResults(keys) {
  if (await runRows("results/download", keys, "results")) {
    const n = keys.length;
    showView("downloads");
    showNotice("downloads", n === 1 ? "Queued one file." : `Queued ${n} files.`, false);
  }
}

async function streamResults() {
  const keys = selectedKeys("results");
  if (!keys.length) return showNotice("results", "Select one or more results first.", true);
  const playlist = await post("results/stream", { rows: keys }, "results");
  if (playlist === null) return;
  if (!playlist) return showNotice("results", "None of these results can be streamed.", true);
  const link = element("a");
  link.href = URL.createObjectURL(new Blob([playlist], { type: "audio/x-mpegurl" }));
  link.download = "skarvion.m3u";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function searchMonitored(key) {
  const row = (state.tables.monitor.rows || []).find((r) => r.key === key);
  if (await post("monitor/search", { rows: [key] }, "monitor")) {
    if (row) $("search-text").value = row.cells[0];
    showView("search");
  }
}

// --- Tables. ---

function humanSize(text) {
  if (!/^\d+$/.test(text)) return text;
  let value = Number(text);
  const units = ["B", "KB", "MB", "GB", "TB"];
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
  return unit === 0 ? `${value} B` : `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

// The bar for a transfer's status text: "37% (12.3k/s)", "Complete", "Error", ...
function progressOf(text) {
  const percent = /^(\d+)%/.exec(text);
  if (percent) {
    const value = Number(percent[1]);
    // A length the other side never announced shows as 666%.
    return value > 100 ? { busy: true } : { value };
  }
  if (/^complete$/i.test(text)) return { value: 100, done: true };
  if (/^(error|error resp|can't write)$/i.test(text)) return { failed: true, value: 100 };
  return { busy: true };
}

function progressCell(text, finished) {
  const p = progressOf(text);
  const box = element("div", "progress");
  if (p.done) box.classList.add("done");
  else if (p.failed) box.classList.add("failed");
  else if (p.busy && !finished) box.classList.add("busy");
  const bar = element("div", "progress-bar");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  if (p.value !== undefined) bar.setAttribute("aria-valuenow", String(p.value));
  const fill = element("div", "progress-fill");
  fill.style.width = (p.value !== undefined ? p.value : finished ? 0 : 40) + "%";
  bar.append(fill);
  box.append(bar, element("span", "progress-text", text));
  return box;
}

function renderTable(name) {
  const table = state.tables[name];
  const view = $("table-" + name);
  if (!table || !view) return;
  const how = TABLES[name];
  const hidden = new Set(how.hide || []);
  const sizes = new Set(how.sizes || []);
  const numbers = new Set(how.numbers || []);
  const columns = table.columns.map((title, index) => ({ title, index })).filter((c) => !hidden.has(c.index));
  const keys = new Set(table.rows.map((r) => r.key));
  const chosen = new Set([...(state.selected[name] || [])].filter((k) => keys.has(k)));
  state.selected[name] = chosen;

  const head = element("thead");
  const headRow = element("tr");
  if (how.pick) {
    const th = element("th", "pick");
    const all = element("input");
    all.type = "checkbox";
    all.setAttribute("aria-label", "Select all");
    all.checked = table.rows.length > 0 && chosen.size === table.rows.length;
    all.addEventListener("change", () => {
      state.selected[name] = all.checked ? new Set(keys) : new Set();
      renderTable(name);
    });
    th.append(all);
    headRow.append(th);
  }
  for (const column of columns) {
    const th = element("th", sizes.has(column.index) || numbers.has(column.index) ? "num" : "", column.title);
    if (how.sortable) {
      th.classList.add("sort");
      th.title = "Sort by " + column.title;
      if (table.sort && table.sort.column === column.index) {
        th.append(element("span", "arrow", table.sort.direction === -1 ? "\u25bc" : "\u25b2"));
      }
      th.addEventListener("click", () => post("results/sort", { column: column.index }, "results"));
    }
    headRow.append(th);
  }
  head.append(headRow);

  const body = element("tbody");
  for (const row of table.rows) {
    const tr = element("tr");
    tr.dataset.key = row.key;
    const finished = row.state === "finished";
    if (finished) tr.classList.add("finished");
    if (chosen.has(row.key)) tr.classList.add("selected");
    if (how.pick) {
      const td = element("td", "pick");
      const box = element("input");
      box.type = "checkbox";
      box.checked = chosen.has(row.key);
      box.setAttribute("aria-label", "Select");
      box.addEventListener("click", (e) => e.stopPropagation());
      box.addEventListener("change", () => toggle(name, row.key, box.checked));
      td.append(box);
      tr.append(td);
      tr.addEventListener("click", () => toggle(name, row.key, !chosen.has(row.key)));
    }
    if (how.dblclick) tr.addEventListener("dblclick", () => how.dblclick(row.key));
    for (const column of columns) {
      const text = row.cells[column.index] || "";
      const td = element("td", sizes.has(column.index) || numbers.has(column.index) ? "num" : "");
      if (column.index === how.progress) {
        td.append(progressCell(text, finished));
      } else if (sizes.has(column.index)) {
        td.textContent = humanSize(text);
        td.title = /^\d+$/.test(text) ? Number(text).toLocaleString() + " bytes" : text;
      } else {
        td.textContent = text;
        td.title = text;
        if (column.index === how.location) td.classList.add("muted");
      }
      tr.append(td);
    }
    body.append(tr);
  }
  if (!table.rows.length) {
    const tr = element("tr");
    const td = element("td", "empty", EMPTY[name]);
    td.colSpan = columns.length + (how.pick ? 1 : 0);
    tr.append(td);
    body.append(tr);
  }
  view.replaceChildren(head, body);
  const count = $("count-" + name);
  if (count) {
    const n = table.rows.length;
    count.textContent = (n === 1 ? "1 row" : `${n} rows`) + (chosen.size ? `, ${chosen.size} selected` : "");
  }
  updateBadges();
}

function toggle(name, key, on) {
  const chosen = state.selected[name] || new Set();
  if (on) chosen.add(key); else chosen.delete(key);
  state.selected[name] = chosen;
  renderTable(name);
}

function updateBadges() {
  const rows = (name) => (state.tables[name] ? state.tables[name].rows : []);
  const running = (name) => rows(name).filter((r) => r.state === "running").length;
  const set = (id, n) => { $(id).textContent = n ? String(n) : ""; };
  set("badge-net", rows("connections").length);
  set("badge-uploads", running("uploads"));
  set("badge-downloads", running("downloads") + rows("queue").length);
  set("badge-search", rows("results").length);
  set("badge-monitor", rows("monitor").length);
}

// --- Status and configuration. ---

function showStatus(status) {
  const figures = status.figures || {};
  for (const [name, value] of Object.entries(figures)) {
    const dd = $("f-" + name);
    if (!dd) continue;
    if (name === "pingedMegabytes") dd.textContent = `${value} MB`;
    else if (name.endsWith("Ms")) dd.textContent = `${value} ms`;
    else dd.textContent = Number(value).toLocaleString();
  }
}

function showConfig(config) {
  state.config = config;
  for (const input of document.querySelectorAll("[data-setting]")) {
    const key = input.dataset.setting;
    if (!(key in config) || state.editing.has(input) || document.activeElement === input) continue;
    if (input.type === "checkbox") input.checked = !!config[key];
    else input.value = String(config[key]);
    input.classList.remove("invalid");
  }
  $("listener-label").textContent = config.listener;
  $("files-scanned").textContent = Number(config.filesScanned).toLocaleString();
}

async function saveSetting(input) {
  const key = input.dataset.setting;
  let value;
  if (input.type === "checkbox") {
    value = input.checked;
  } else if (input.type === "number") {
    if (!/^\d+$/.test(input.value.trim())) {
      input.classList.add("invalid");
      showNotice(noticeFor(key) ? key : input, "Enter a whole number, 0 or more.", true);
      return;
    }
    value = Number(input.value.trim());
  } else {
    value = input.value;
  }
  const where = noticeFor(key) ? key : input;
  const done = await post("config", { [key]: value }, where);
  state.editing.delete(input);
  if (done) {
    input.classList.remove("invalid");
    showNotice(where, "Saved.", false);
  } else {
    input.classList.add("invalid");
  }
}

// --- The event stream. ---

function setLive(text, kind) {
  const pill = $("link-state");
  pill.textContent = text;
  pill.className = "pill pill-" + kind;
}

function connect() {
  const events = new EventSource("/api/v1/events");
  events.addEventListener("open", () => { state.live = true; setLive("Live", "live"); hideLogin(); });
  events.addEventListener("status", (e) => showStatus(JSON.parse(e.data)));
  events.addEventListener("config", (e) => showConfig(JSON.parse(e.data)));
  events.addEventListener("table", (e) => {
    const table = JSON.parse(e.data);
    state.tables[table.name] = table;
    renderTable(table.name);
  });
  events.addEventListener("error", async () => {
    state.live = false;
    setLive("Reconnecting…", "wait");
    // The stream cannot say why it failed; a plain call can.
    try {
      const probe = await fetch("/api/v1/status", { credentials: "same-origin" });
      if (probe.status === 401) {
        events.close();
        setLive("Not logged in", "bad");
        showLogin();
      }
    } catch (e) {
      setLive("Node unreachable", "bad");
    }
  });
}

function showLogin() {
  $("login").hidden = false;
  $("login-token").focus();
}

function hideLogin() {
  $("login").hidden = true;
}

// --- Views. ---

function showView(name) {
  if (!VIEWS.includes(name)) name = "net";
  for (const view of VIEWS) $("view-" + view).hidden = view !== name;
  for (const link of document.querySelectorAll(".panes a")) {
    link.classList.toggle("active", link.dataset.view === name);
    // On a narrow screen the panes are a row that scrolls: keep the one shown in sight.
    if (link.dataset.view === name) link.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
  if (location.hash !== "#" + name) history.replaceState(null, "", "#" + name);
  if (name === "search") $("search-text").focus();
}

// --- Wiring. ---

function wire() {
  for (const link of document.querySelectorAll(".panes a")) {
    link.addEventListener("click", (e) => { e.preventDefault(); showView(link.dataset.view); });
  }
  window.addEventListener("hashchange", () => showView(location.hash.slice(1)));

  $("ping").addEventListener("click", async () => {
    if (await post("ping", {}, "ping")) showNotice("ping", "Ping sent.", false);
  });

  for (const button of document.querySelectorAll("[data-command]")) {
    button.addEventListener("click", async () => {
      const table = button.dataset.rows;
      if (table) return runRows(button.dataset.command, selectedKeys(table), table, button);
      const done = await post(button.dataset.command, {}, button);
      if (done && done.listener) showNotice(button, done.listener, false);
      else if (done) showNotice(button, "Done.", false);
    });
  }

  $("add-host").addEventListener("submit", async (e) => {
    e.preventDefault();
    const text = $("host-text").value.trim();
    if (!text) return showNotice("connections", "Type a host first: host or host:port.", true);
    if (await post("hosts/add", { host: text }, "connections")) showNotice("connections", `Dialling ${text}.`, false);
  });

  $("search-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    const text = $("search-text").value;
    if (text.trim().length < 2) return showNotice("search", "Type at least two characters.", true);
    if (await post("search", { text }, "search")) {
      state.selected.results = new Set();
      showNotice("search", "Searching the network…", false);
    }
  });

  $("stream-results").addEventListener("click", streamResults);
  $("download-results").addEventListener("click", () => downloadResults(selectedKeys("results")));

  for (const input of document.querySelectorAll("[data-setting]")) {
    input.addEventListener("input", () => state.editing.add(input));
    input.addEventListener("change", () => saveSetting(input));
    if (input.type !== "checkbox") {
      input.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); input.blur(); } });
    }
  }

  $("login-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const token = $("login-token").value.trim();
    if (token) location.href = "/?token=" + encodeURIComponent(token) + location.hash;
  });

  for (const name of Object.keys(TABLES)) {
    state.tables[name] = { name, columns: [], rows: [] };
  }
  showView(location.hash.slice(1) || "net");
  connect();
}

document.addEventListener("DOMContentLoaded", wire);
