// The zelt calculator: a form made from the engine's catalog (GET /catalog), priced by the
// service (POST /price/FUNCTION) as the user types, with the risk (POST /risk/FUNCTION) and,
// given a market price, the implied volatility (POST /implied_volatility/FUNCTION) beside
// the price. Plain JavaScript, nothing loaded from elsewhere.
'use strict';

const $ = (id) => document.getElementById(id);
const state = { catalog: null, fn: null, seq: 0, pictureSeq: 0, riskSeq: 0, ivSeq: 0, timer: null,
                pictureUrl: null };

// The tree functions and the display function that draws each one's tree.
const PICTURE_OF = {
  equity_tree: 'equity_tree_display', equity_tree_display: 'equity_tree_display',
  tree_bond_option: 'tree_bond_display', tree_bond_display: 'tree_bond_display',
};
// A zero curve to start from (years, continuously compounded zero rate), as a spreadsheet
// pastes it: tab-separated rows.
const EXAMPLE_CURVE = 'years\trate\n0.5\t0.045\n1\t0.047\n2\t0.049\n5\t0.052\n10\t0.055';

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'text') e.textContent = v; else e.setAttribute(k, v);
  }
  for (const c of children) if (c) e.append(c);
  return e;
}

async function request(path, body) {
  const headers = {};
  const token = sessionStorage.getItem('zelt-token');
  if (token) headers.Authorization = 'Bearer ' + token;
  const options = { method: body === undefined ? 'GET' : 'POST', headers };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const res = await fetch(path, options);
  if (res.status === 401) $('token-box').hidden = false;
  let data;
  try { data = await res.json(); } catch (e) { data = { error: 'the service answered HTTP ' + res.status }; }
  return { status: res.status, data };
}

function label(fn) {
  return fn.name.replace(/_/g, ' ');
}

// ---- The form ------------------------------------------------------------------------------

function startValue(arg) {
  if (arg.default === null || typeof arg.default !== 'object') {
    return arg.default !== null && arg.default !== undefined ? arg.default : arg.example;
  }
  return null;  // follows another argument or a table: left to the service
}

function field(name, unit, input, help) {
  const title = el('span', {}, name + ' ');
  if (unit) title.append(el('span', { class: 'unit', text: '(' + unit + ')' }));
  return el('label', { class: 'field', id: 'field-' + name }, title, input,
            help ? el('span', { class: 'help', text: help }) : null,
            el('span', { class: 'error', id: 'error-' + name }));
}

function argumentInput(arg) {
  const start = startValue(arg);
  let input;
  if (arg.kind === 'flag' || arg.kind === 'choice') {
    input = el('select', { id: 'arg-' + arg.name, 'data-kind': arg.kind });
    if (start === null) input.append(el('option', { value: '', text: 'automatic' }));
    const options = arg.kind === 'flag'
      ? [[1, arg.on || 'yes'], [0, arg.off || 'no']]
      : arg.choices.map((c) => [c.code, c.word]);
    for (const [code, word] of options) input.append(el('option', { value: String(code), text: word }));
    input.value = start === null ? '' : String(start);
  } else {
    input = el('input', { id: 'arg-' + arg.name, type: 'text', inputmode: 'decimal', 'data-kind': arg.kind,
                          spellcheck: 'false' });
    if (start !== null) input.value = String(start);
    if (arg.default && arg.default.argument) input.placeholder = 'same as ' + arg.default.argument;
  }
  const help = arg.kind === 'flag' ? null : arg.help;
  return field(arg.name, arg.unit, input, help);
}

function tableInput(table) {
  const input = el('textarea', { id: 'table-' + table.name, spellcheck: 'false', rows: '5',
                                 placeholder: table.x + '\t' + table.y + '  (paste two columns)' });
  if (table.required) input.value = EXAMPLE_CURVE;
  return field(table.name, table.x + ' | ' + table.y, input, table.help);
}

function buildForm(fn) {
  const form = $('form');
  form.replaceChildren();
  for (const arg of fn.arguments) form.append(argumentInput(arg));
  for (const table of fn.tables) form.append(tableInput(table));
  $('summary').textContent = fn.summary + ' (' + fn.export + ')';
  const picture = PICTURE_OF[fn.name];
  $('picture-box').hidden = !picture;
  if (picture) {
    const display = state.catalog.functions.find((f) => f.name === picture);
    const steps = display.arguments.find((a) => a.name === 'steps');
    $('picture-steps').value = String(steps.default);
    $('picture-steps-label').hidden = fn.display;  // a display function draws its own steps
  }
}

// Two columns pasted from a spreadsheet (tabs, commas, semicolons or spaces between them), a
// header line allowed: [[x, y], ...], or an error naming the line.
function parseTable(text) {
  const points = [];
  const lines = text.split(/\r?\n/);
  for (let i = 0; i < lines.length; ++i) {
    const line = lines[i].trim();
    if (!line) continue;
    const cells = line.split(/[\t,;: ]+/).filter((c) => c !== '');
    const numbers = cells.map(Number);
    if (cells.length !== 2 || numbers.some((v) => Number.isNaN(v))) {
      if (points.length === 0 && numbers.some((v) => Number.isNaN(v))) continue;  // a header
      return { error: 'line ' + (i + 1) + ': two numbers expected (got "' + line.slice(0, 30) + '")' };
    }
    points.push(numbers);
  }
  return { points };
}

// The arguments as the service takes them, or the first field that cannot be read.
function collect() {
  const fn = state.fn;
  const args = {};
  for (const arg of fn.arguments) {
    const v = $('arg-' + arg.name).value.trim();
    if (v === '') continue;
    const n = Number(v);
    if (Number.isNaN(n)) return { bad: arg.name, error: arg.name + ' must be a number' };
    args[arg.name] = n;
  }
  for (const table of fn.tables) {
    const text = $('table-' + table.name).value;
    if (!text.trim()) continue;
    const parsed = parseTable(text);
    if (parsed.error) return { bad: table.name, error: parsed.error };
    args[table.name] = parsed.points;
  }
  if ($('today').value) args.today = $('today').value;
  return { args };
}

function markBad(name, message) {
  for (const f of document.querySelectorAll('.field.bad')) f.classList.remove('bad');
  for (const e of document.querySelectorAll('.field .error')) e.textContent = '';
  if (!name) return;
  const f = $('field-' + name);
  if (f) {
    f.classList.add('bad');
    $('error-' + name).textContent = message;
  }
}

// ---- Results ---------------------------------------------------------------------------------

function showStatus(text, failed) {
  $('status').textContent = text;
  $('status').className = failed ? 'failed' : '';
}

function formatValue(v) {
  if (v === null) return '—';
  return Math.abs(v) >= 1e-4 || v === 0 ? Number(v.toPrecision(10)).toString() : v.toPrecision(6);
}

function showResults(fn, data) {
  const table = $('results');
  table.replaceChildren();
  const units = Object.fromEntries(fn.results.map((r) => [r.name, r.unit]));
  units.price = units.price || 'currency';
  for (const [name, value] of Object.entries(data.results || {})) {
    table.append(valueRow('result-' + name, name, value, units[name]));
  }
}

// A row of name, value (its exact double kept for copying) and unit.
function valueRow(id, name, value, unit) {
  const cell = el('td', { class: 'value', id, text: formatValue(value) });
  cell.dataset.value = value === null ? '' : String(value);
  return el('tr', {}, el('th', { text: name }), cell, el('td', { class: 'unit', text: unit || '' }));
}

// The measures the risk library computes for these arguments, and the key-rate deltas of a
// zero curve. data-idle on #risk-box as on #output.
async function showRisk(args) {
  const fn = state.fn;
  const seq = ++state.riskSeq;
  const box = $('risk-box');
  box.hidden = !args || fn.display;
  $('risk').replaceChildren();
  if (box.hidden) { box.dataset.idle = '1'; return; }
  box.dataset.idle = '0';
  const answer = await request('/risk/' + fn.name, args).catch((e) => ({ status: 0, data: { error: e.message } }));
  if (seq !== state.riskSeq) return;
  const data = answer.data;
  $('risk-status').textContent = answer.status === 200 ? '' : data.error || 'HTTP ' + answer.status;
  for (const [name, value] of Object.entries(answer.status === 200 ? data.results : {})) {
    $('risk').append(valueRow('risk-' + name, name, value, data.units[name]));
  }
  (answer.status === 200 && data.key_rate_deltas || []).forEach(([years, delta], k) => {
    $('risk').append(valueRow('key-rate-' + k, 'key rate ' + years + ' y', delta, 'currency per basis point'));
  });
  box.dataset.idle = '1';
}

// The volatility at which these arguments price at the market price typed in, for functions
// that take one (the catalog marks it). data-idle on #iv-box as on #output.
async function showImplied(args) {
  const fn = state.fn;
  const seq = ++state.ivSeq;
  const box = $('iv-box');
  // The argument the catalog's implied_volatility measure solves for with this function.
  const measure = (state.catalog.measures || []).find((m) => m.name === 'implied_volatility');
  const solvedName = measure && measure.solves ? measure.solves[fn.name] : undefined;
  const solved = fn.arguments.find((a) => a.name === solvedName);
  box.hidden = !solved || fn.display;
  const result = $('iv-result');
  result.dataset.value = '';
  if (box.hidden || !args) { result.textContent = ''; box.dataset.idle = '1'; return; }
  $('iv-name').textContent = solved.name.replace(/_/g, ' ');
  const text = $('iv-price').value.trim();
  const target = Number(text);
  if (text === '' || Number.isNaN(target)) {
    result.textContent = text === '' ? 'Type a price to find the ' + solved.name + ' that gives it.'
                                     : 'the market price must be a number';
    box.dataset.idle = '1';
    return;
  }
  box.dataset.idle = '0';
  const body = Object.assign({}, args, { price: target });
  delete body[solved.name];
  const answer = await request('/implied_volatility/' + fn.name, body).catch((e) => ({ status: 0, data: { error: e.message } }));
  if (seq !== state.ivSeq) return;
  const data = answer.data;
  if (answer.status === 200) {
    result.textContent = solved.name + ' ' + formatValue(data.results.volatility) + ' (prices between ' +
      formatValue(data.results.price_low) + ' and ' + formatValue(data.results.price_high) + ' are reachable)';
    result.dataset.value = String(data.results.volatility);
  } else {
    result.textContent = data.error || 'HTTP ' + answer.status;
  }
  box.dataset.idle = '1';
}

async function price() {
  const fn = state.fn;
  const seq = ++state.seq;
  const got = collect();
  if (got.error) {
    markBad(got.bad, got.error);
    showStatus(got.error, true);
    showRisk(null);
    showImplied(null);
    $('output').dataset.idle = '1';
    return;
  }
  $('output').dataset.idle = '0';
  showStatus('Pricing…', false);
  let answer;
  try {
    answer = await request('/price/' + fn.name, got.args);
  } catch (e) {
    if (seq === state.seq) {
      showStatus('The service cannot be reached: ' + e.message, true);
      $('output').dataset.idle = '1';
    }
    return;
  }
  if (seq !== state.seq) return;  // a newer request is on its way
  const data = answer.data;
  markBad(data.argument, data.error);
  // The date priced as of stays in view: an empty date field shows it once it is known.
  if (!$('today').value && data.today) $('today').value = data.today;
  if (answer.status === 200) {
    const warn = data.warnings && data.warnings.length ? ' — warning: ' + data.warnings.join('; ') : '';
    showStatus('Priced as of ' + data.today + warn, false);
    $('status').dataset.today = data.today;
    showResults(fn, data);
  } else {
    showStatus(data.error || 'HTTP ' + answer.status, true);
    $('results').replaceChildren();
  }
  showRisk(answer.status === 200 ? got.args : null);
  showImplied(got.args);
  if (PICTURE_OF[fn.name]) draw(got.args, fn.display ? data : null);
  $('output').dataset.idle = '1';
}

async function draw(args, displayAnswer) {
  const seq = ++state.pictureSeq;
  const fn = state.fn;
  const box = $('picture-box');
  box.dataset.idle = '0';
  let data = displayAnswer;
  if (!data) {
    const steps = Number($('picture-steps').value);
    const drawn = Object.assign({}, args, Number.isInteger(steps) && steps > 0 ? { steps } : {});
    const answer = await request('/price/' + PICTURE_OF[fn.name], drawn);
    if (seq !== state.pictureSeq) return;
    data = answer.data;
  }
  if (!data.svg) {
    $('picture-status').textContent = data.error || 'no tree to draw';
    $('tree-picture').hidden = true;
    box.dataset.idle = '1';
    return;
  }
  if (state.pictureUrl) URL.revokeObjectURL(state.pictureUrl);
  state.pictureUrl = URL.createObjectURL(new Blob([data.svg], { type: 'image/svg+xml' }));
  $('tree-picture').onload = () => { if (seq === state.pictureSeq) box.dataset.idle = '1'; };
  $('tree-picture').src = state.pictureUrl;
  $('tree-picture').hidden = false;
  $('picture-status').textContent = '';
}

// data-idle on #output is 0 from a change until its answer is shown (and on #picture-box
// likewise for the tree), so that a reader (or a test) knows when the page has caught up.
function schedule() {
  $('output').dataset.idle = '0';
  ++state.seq;  // an answer to the arguments before this change is out of date
  clearTimeout(state.timer);
  state.timer = setTimeout(price, 150);
}

function choose(name) {
  state.fn = state.catalog.functions.find((f) => f.name === name) || state.catalog.functions[0];
  $('function').value = state.fn.name;
  if (location.hash !== '#' + state.fn.name) history.replaceState(null, '', '#' + state.fn.name);
  buildForm(state.fn);
  $('results').replaceChildren();
  price();
}

async function start() {
  const token = $('token');
  token.addEventListener('change', () => {
    sessionStorage.setItem('zelt-token', token.value.trim());
    init();
  });
  init();
}

async function init() {
  let answer;
  try {
    answer = await request('/catalog');
  } catch (e) {
    showStatus('The service cannot be reached: ' + e.message, true);
    return;
  }
  if (answer.status !== 200) {
    showStatus(answer.data.error || 'HTTP ' + answer.status, true);
    return;
  }
  $('token-box').hidden = true;
  state.catalog = answer.data;
  const select = $('function');
  select.replaceChildren();
  const groups = [['Equity', (f) => !f.uses_today], ['Interest rates', (f) => f.uses_today]];
  for (const [title, test] of groups) {
    const group = el('optgroup', { label: title });
    for (const f of state.catalog.functions.filter(test)) group.append(el('option', { value: f.name, text: label(f) }));
    select.append(group);
  }
  select.onchange = () => choose(select.value);
  $('form').addEventListener('input', schedule);
  $('today').addEventListener('input', schedule);
  $('picture-steps').addEventListener('input', schedule);
  $('iv-price').addEventListener('input', schedule);
  $('today-reset').onclick = () => { $('today').value = ''; price(); };
  window.addEventListener('hashchange', () => {
    if (location.hash.slice(1) !== state.fn.name) choose(location.hash.slice(1));
  });
  choose(location.hash.slice(1));
}

start();
