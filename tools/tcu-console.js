#!/usr/bin/env node
// Console of the station run on a PC (started by scripts/run).
//
//   node tcu-console.js --run DIR --build DIR [--guns N] [--cs-port P] [--module-port P]
//                       [--protocol ocpp1.6|ocpp2.0.1]
//                       [-- station arguments]
//
// Starts the local OCPP 1.6 central system (tests/peers/cs16.js, driven
// through its scripting interface), the fake modem, the charger-module
// simulator and the station from DIR/bin. The station's own output goes to
// DIR/log/station.out; the terminal shows one line per OCPP message between
// station and central system and one line per module event, and takes typed
// commands (see `help`). `quit`, the end of the input, SIGINT, SIGTERM and
// SIGHUP end every process started here before the console ends.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const readline = require('readline');

const sourceRoot = path.resolve(__dirname, '..');

// ---- options ---------------------------------------------------------------------------

function parseOptions(argv) {
    const o = { run: '', build: '', guns: 2, csPort: 9000, modulePort: 15000, protocol: 'ocpp1.6', stationArgs: [] };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        const value = () => {
            if (i + 1 >= argv.length) usage(`${a} needs a value`);
            return argv[++i];
        };
        if (a === '--') { o.stationArgs = argv.slice(i + 1); break; }
        else if (a === '--run') o.run = path.resolve(value());
        else if (a === '--build') o.build = path.resolve(value());
        else if (a === '--guns') o.guns = Number(value());
        else if (a === '--cs-port') o.csPort = Number(value());
        else if (a === '--module-port') o.modulePort = Number(value());
        else if (a === '--protocol') o.protocol = value();
        else usage(`unknown option ${a}`);
    }
    const port = (p) => Number.isInteger(p) && p > 0 && p < 65536;
    if (!o.run || !o.build) usage('--run and --build are needed');
    if (!Number.isInteger(o.guns) || o.guns < 1 || o.guns > 12) usage('--guns takes 1..12');
    if (o.protocol !== 'ocpp1.6' && o.protocol !== 'ocpp2.0.1') usage('--protocol takes ocpp1.6 or ocpp2.0.1');
    if (!port(o.csPort) || !port(o.modulePort)) usage('ports take 1..65535');
    return o;
}

function usage(why) {
    process.stderr.write(`tcu-console: ${why}\n` +
        'usage: tcu-console.js --run DIR --build DIR [--guns N] [--cs-port P] [--module-port P] [--protocol ocpp1.6|ocpp2.0.1] [-- station arguments]\n');
    process.exit(2);
}

const opt = parseOptions(process.argv.slice(2));
const logDir = path.join(opt.run, 'log');
const shown = (p) => (p.startsWith(sourceRoot + path.sep) ? path.relative(sourceRoot, p) : p);

// ---- the terminal ----------------------------------------------------------------------

const interactive = Boolean(process.stdin.isTTY && process.stdout.isTTY);
const rl = readline.createInterface({ input: process.stdin, output: process.stdout, terminal: interactive });
rl.setPrompt('> ');

function clock() {
    const d = new Date();
    return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

// One line above the prompt.
function print(text) {
    if (interactive) {
        readline.clearLine(process.stdout, 0);
        readline.cursorTo(process.stdout, 0);
    }
    process.stdout.write(text + '\n');
    if (interactive && !quitting) rl.prompt(true);
}

function event(source, text) {
    print(`${clock()}  ${source.padEnd(14)}  ${text}`);
}

const COMMANDS = 'plug G, unplug G, card G ID, start G [IDTAG], stop G, config [KEY], set KEY VALUE, ' +
    'reset soft|hard, offline SECONDS, accept ID, call ACTION [JSON], value G|pile [NAME NUMBER], ' +
    'starting SECONDS, help, quit';

function help() {
    print([
        'commands (G is a gun, 1..' + opt.guns + '):',
        '  plug G             the vehicle is plugged in at gun G',
        '  unplug G           the vehicle is unplugged from gun G',
        '  card G ID          a card with number ID is presented at gun G',
        '  start G [IDTAG]    RemoteStartTransaction at gun G (idTag ' + DEFAULT_ID_TAG + ' when none is given)',
        '  stop G             RemoteStopTransaction of the transaction at gun G',
        '  config [KEY]       GetConfiguration of one key, or of every key',
        '  set KEY VALUE      ChangeConfiguration',
        '  reset soft|hard    Reset',
        '  offline SECONDS    the central system goes away and comes back after SECONDS',
        '  accept ID          the central system accepts idTag ID from now on',
        '  call ACTION [JSON] the central system sends any request, e.g.',
        '                     call ChangeAvailability {"connectorId":1,"type":"Inoperative"}',
        '                     (the payload is checked against the schema) and the answer is shown',
        '  value G NAME NUMBER  a value the module reports for gun G (battery, temperatures,',
        '                     insulation); value pile NAME NUMBER the power modules and the AC',
        '                     meter; value G or value pile shows them; value help names them',
        '  starting SECONDS   the module\'s starting phase of the next starts (0..120, default 4)',
        '  help               this list',
        '  quit               end the station, the simulator and the central system',
        'accepted idTags: ' + [...accepted].join(', '),
        'the station\'s own output: ' + shown(path.join(logDir, 'station.out')),
    ].join('\n'));
}

// ---- start-up -----------------------------------------------------------------------------

// From its start to the accepted login the station takes some 15 to 20 s:
// one line per stage tells the user where it stands and when to type.
const STAGES = ['module link up', 'central system connected', 'boot accepted', 'connectors reported'];
const stagesDone = new Set();
const connectorsReported = new Set();

function resetStages() {
    stagesDone.clear();
    connectorsReported.clear();
    event('start-up', `waiting for the station (${STAGES.join(', ')}): about 20 s`);
}

function stage(name) {
    if (stagesDone.has(name)) return;
    stagesDone.add(name);
    const ready = stagesDone.size === STAGES.length ? ': ready for commands' : '';
    event('start-up', `${stagesDone.size}/${STAGES.length} ${name}${ready}`);
}

function connectorReported(connector) {
    if (Number.isInteger(connector) && connector >= 1 && connector <= opt.guns) connectorsReported.add(connector);
    if (connectorsReported.size === opt.guns) stage('connectors reported');
}

// ---- processes -------------------------------------------------------------------------

let quitting = false;
const children = new Map();   // name -> { proc, done: Promise, ended }

// setpriv (util-linux) gives a program a signal for the death of its parent,
// so that nothing is left running should the console itself be killed.
const SETPRIV = ['/usr/bin/setpriv', '/bin/setpriv'].find((p) => fs.existsSync(p));

// Starts a program in a process group of its own, so that signals of the
// terminal reach the console only and the console ends the programs in order.
function startChild(name, program, args, options) {
    const proc = SETPRIV
        ? spawn(SETPRIV, ['--pdeathsig', 'TERM', '--', program, ...args], { detached: true, ...options })
        : spawn(program, args, { detached: true, ...options });
    const child = { proc, ended: false, expected: false };
    child.done = new Promise((resolve) => {
        proc.on('error', (e) => {
            child.ended = true;
            resolve();
            if (!quitting && !child.expected) ended(name, null, null, e.message);
        });
        proc.on('exit', (code, signal) => {
            child.ended = true;
            resolve();
            if (!quitting && !child.expected) ended(name, code, signal);
        });
    });
    children.set(name, child);
    return child;
}

function stopChild(name, graceMs) {
    const child = children.get(name);
    if (!child || child.ended) return Promise.resolve();
    child.expected = true;
    if (child.proc.stdin) child.proc.stdin.end();
    child.proc.kill('SIGTERM');
    const timer = setTimeout(() => {
        if (!child.ended) {
            event('run', `${name} did not end within ${graceMs / 1000} s: killed`);
            child.proc.kill('SIGKILL');
        }
    }, graceMs);
    return child.done.then(() => clearTimeout(timer));
}

function ended(name, code, signal, failure) {
    const how = failure ? `did not start: ${failure}` : signal ? `signal ${signal}` : `exit code ${code}`;
    if (name === 'station') {
        event('run', `the station ended (${how}); its output is in ${shown(path.join(logDir, 'station.out'))}`);
        quit(1);
    } else {
        event('run', `${name} ended (${how})`);
    }
}

// Lines of a child's output stream.
function eachLine(stream, fn) {
    readline.createInterface({ input: stream, crlfDelay: Infinity }).on('line', fn);
}

async function quit(code) {
    if (quitting) return;
    quitting = true;
    clearTimeout(offlineTimer);
    if (interactive) print('');
    event('run', 'stopping');
    // The station first, so that it does not see its peers vanish.
    const station = children.get('station');
    await stopChild('station', 6000);
    await Promise.all(['module simulator', 'central system', 'fake modem'].map((n) => stopChild(n, 2000)));
    // The station's last lines reach run/log/station.out before the end.
    if (station && station.written) await Promise.race([station.written, new Promise((r) => setTimeout(r, 1000))]);
    event('run', 'stopped');
    rl.close();
    process.exit(code);
}

// ---- central system ----------------------------------------------------------------------

const DEFAULT_ID_TAG = 'DEMO1';
const accepted = new Set([DEFAULT_ID_TAG, 'CARD1']);
const ID_TAG = /^[\x21-\x7e]{1,20}$/;            // CiString20 without blanks
const ACTION = /^[A-Za-z][A-Za-z0-9]{0,49}$/;    // an OCPP action name
const KEY = /^[\x21-\x7e]{1,50}$/;               // CiString50 without blanks
const csScript = path.join(sourceRoot, 'tests/peers/cs16.js');

let cs = null;                 // the running central system
let csConnected = false;       // the station's link to it
let offlineTimer = null;
let offlineUntil = 0;
let nextTransactionId = 1;
let nextTag = 1;
const transactions = new Map();   // connector -> transactionId
const pendingCalls = new Map();   // tag -> { action, params }

// Its event lines and its errors go to run/log/central-system.log.
function startCentralSystem() {
    const logFile = path.join(logDir, 'central-system.log');
    const err = fs.openSync(logFile, 'a');
    const child = startChild('central system', process.execPath,
        [csScript, String(opt.csPort), `--protocol=${opt.protocol}`],
        { stdio: ['pipe', 'pipe', err] });
    fs.closeSync(err);
    cs = child;
    const logStream = fs.createWriteStream(logFile, { flags: 'a' });
    eachLine(child.proc.stdout, (line) => {
        logStream.write(line + '\n');
        let e;
        try { e = JSON.parse(line); } catch (err) { return; }
        onCentralSystemEvent(e);
    });
    child.proc.stdout.on('end', () => logStream.end());
    child.proc.stdin.on('error', () => {});   // it went away: its exit is reported
    // Answers that depend on the user's idTags are given here; the rest are
    // the peer's own (BootNotification accepted with a 300 s heartbeat).
    script({ cmd: 'noreply', action: 'Authorize' });
    script({ cmd: 'noreply', action: 'StartTransaction' });
    script({ cmd: 'noreply', action: 'StopTransaction' });
    return child;
}

function script(c) {
    if (cs && !cs.ended && cs.proc.stdin.writable) cs.proc.stdin.write(JSON.stringify(c) + '\n');
}

function csAvailable() {
    if (offlineTimer) return `the central system is offline for ${Math.ceil((offlineUntil - Date.now()) / 1000)} s more`;
    if (!cs || cs.ended) return 'the central system is not running';
    if (!csConnected) return 'the station is not connected to the central system';
    return '';
}

function kWh(wh) {
    const n = Number(wh);
    return Number.isFinite(n) ? `${(n / 1000).toFixed(3)} kWh` : '?';
}

// The energy register of a MeterValues request, as text in kWh.
function registerOf(params) {
    let found = null;
    for (const mv of params.meterValue || []) {
        for (const s of mv.sampledValue || []) {
            if (s.measurand && s.measurand !== 'Energy.Active.Import.Register') continue;
            const v = Number(s.value);
            if (!Number.isFinite(v)) continue;
            found = s.unit === 'kWh' ? v * 1000 : v;
        }
    }
    return found === null ? null : kWh(found);
}

function fields(list) {
    return list.filter(([, v]) => v !== undefined && v !== null && v !== '').map(([k, v]) => `${k}=${v}`).join(' ');
}

function describeStationCall(action, p) {
    switch (action) {
    case 'BootNotification': return fields([['vendor', p.chargePointVendor], ['model', p.chargePointModel]]);
    case 'StatusNotification':
        return fields([['connector', p.connectorId], ['status', p.status],
            ['error', p.errorCode !== 'NoError' ? p.errorCode : '']]);
    case 'Authorize': return fields([['idTag', p.idTag]]);
    case 'StartTransaction':
        return fields([['connector', p.connectorId], ['idTag', p.idTag], ['meterStart', kWh(p.meterStart)]]);
    case 'MeterValues':
        return fields([['connector', p.connectorId], ['transactionId', p.transactionId], ['energy', registerOf(p)]]);
    case 'StopTransaction':
        return fields([['transactionId', p.transactionId], ['idTag', p.idTag], ['meterStop', kWh(p.meterStop)],
            ['reason', p.reason]]);
    case 'DataTransfer': return fields([['vendorId', p.vendorId], ['messageId', p.messageId]]);
    default:
        return fields(Object.entries(p).filter(([, v]) => typeof v !== 'object').slice(0, 3));
    }
}

function answer(id, result) {
    script({ cmd: 'raw', text: JSON.stringify([3, id, result]) });
}

function onStationCall(e) {
    const p = e.params || {};
    // Transactions of an earlier run, sent again by the station, keep their
    // ids: new ones are numbered after them.
    const seen = Number(p.transactionId);
    if (Number.isInteger(seen) && seen >= nextTransactionId) nextTransactionId = seen + 1;
    event('station -> CS', `${e.action.padEnd(22)} ${describeStationCall(e.action, p)}`.trimEnd());
    if (e.action === 'Authorize') {
        const status = accepted.has(p.idTag) ? 'Accepted' : 'Invalid';
        answer(e.id, { idTagInfo: { status } });
        event('CS -> station', `${'Authorize'.padEnd(22)} answer: ${status}`);
    } else if (e.action === 'StartTransaction') {
        const transactionId = nextTransactionId++;
        const status = accepted.has(p.idTag) ? 'Accepted' : 'Invalid';
        answer(e.id, { transactionId, idTagInfo: { status } });
        transactions.set(Number(p.connectorId), transactionId);
        event('CS -> station', `${'StartTransaction'.padEnd(22)} answer: transactionId=${transactionId} ${status}`);
    } else if (e.action === 'StopTransaction') {
        for (const [connector, id] of transactions)
            if (id === Number(p.transactionId)) transactions.delete(connector);
        // With the idTag's status, as central systems answer it.
        const status = p.idTag === undefined || accepted.has(p.idTag) ? 'Accepted' : 'Invalid';
        answer(e.id, { idTagInfo: { status } });
    } else if (e.action === 'BootNotification') {
        event('CS -> station', `${'BootNotification'.padEnd(22)} answer: Accepted interval=300`);
        stage('boot accepted');
    } else if (e.action === 'StatusNotification') {
        connectorReported(Number(p.evseId !== undefined ? p.evseId : p.connectorId));
    }
}

function onCentralSystemEvent(e) {
    switch (e.event) {
    case 'listening':
        if (cs && cs.restarted) event('run', `central system pid ${cs.proc.pid} back on ws://127.0.0.1:${opt.csPort}/`);
        break;
    case 'error': event('central system', `error: ${e.error}`); break;
    case 'connect':
        csConnected = true;
        event('central system', `station ${e.identity} connected`);
        stage('central system connected');
        break;
    case 'disconnect':
        csConnected = false;
        event('central system', `station disconnected (code ${e.code})`);
        break;
    case 'call': onStationCall(e); break;
    case 'result': onResult(e); break;
    case 'callFailed': {
        const c = pendingCalls.get(e.tag);
        pendingCalls.delete(e.tag);
        event('station -> CS', `${(c ? c.action : e.action).padEnd(22)} failed: ${e.code || ''} ${e.error || ''}`.trim());
        break;
    }
    case 'invalid':
        event('central system', `schema check failed (${e.outbound ? 'sent' : 'received'} ${e.method}): ${e.error}`);
        break;
    case 'bad': event('central system', `bad message: ${e.error}`); break;
    default: break;
    }
}

function callStation(action, params, describe, raw = false) {
    const tag = `c${nextTag++}`;
    pendingCalls.set(tag, { action, params, raw });
    script({ cmd: 'call', action, params, tag });
    event('CS -> station', `${action.padEnd(22)} ${describe}`.trimEnd());
}

function onResult(e) {
    const c = pendingCalls.get(e.tag);
    pendingCalls.delete(e.tag);
    const r = e.result || {};
    if (e.action === 'GetConfiguration') {
        const keys = r.configurationKey || [];
        const unknown = r.unknownKey || [];
        event('station -> CS', `${'GetConfiguration'.padEnd(22)} answer: ${keys.length} key(s)` +
            (unknown.length ? `, unknown: ${unknown.join(', ')}` : ''));
        for (const k of keys)
            print(`          ${k.key} = ${k.value === undefined ? '(no value)' : k.value}${k.readonly ? '  (read-only)' : ''}`);
    } else if (c && c.raw) {
        // A call typed as it goes: the whole answer.
        event('station -> CS', `${e.action.padEnd(22)} answer: ${JSON.stringify(r)}`);
    } else {
        event('station -> CS', `${e.action.padEnd(22)} answer: ${r.status || JSON.stringify(r)}`);
    }
}

function goOffline(seconds) {
    const old = cs;
    offlineUntil = Date.now() + seconds * 1000;
    event('run', `central system goes away for ${seconds} s`);
    if (csConnected) event('central system', 'station disconnected (the central system went away)');
    csConnected = false;
    if (old) stopChild('central system', 2000);
    offlineTimer = setTimeout(() => {
        offlineTimer = null;
        if (quitting) return;
        const again = () => {
            const c = startCentralSystem();
            c.restarted = true;
        };
        if (old && !old.ended) old.done.then(() => { if (!quitting) again(); });
        else again();
    }, seconds * 1000);
}

// ---- module simulator -------------------------------------------------------------------

let moduleSim = null;

function toModule(line) {
    if (!moduleSim || moduleSim.ended || !moduleSim.proc.stdin.writable) return 'the module simulator is not running';
    moduleSim.proc.stdin.write(line + '\n');
    return '';
}

// ---- station ------------------------------------------------------------------------------

const stationOut = () => path.join(logDir, 'station.out');
// What the board layer logs instead of rebooting the machine.
const REBOOT_LINE = /^\[board\] not run on this machine: reboot\s*$/;
let rebooting = false;

// The station's output passes through here to run/log/station.out, so that
// its reboot (not run on a PC) can be played by starting it again.
function startStation(mode) {
    const bin = path.join(opt.run, 'bin');
    const file = fs.createWriteStream(stationOut(), { flags: mode });
    // An emulator (TCU_STATION_EMULATOR, e.g. qemu-aarch64-static) runs a
    // station built for another machine.
    const emulator = process.env.TCU_STATION_EMULATOR;
    const program = path.join(bin, 'tcu');
    const station = emulator
        ? startChild('station', emulator, [program, ...opt.stationArgs], { cwd: bin, stdio: ['ignore', 'pipe', 'pipe'] })
        : startChild('station', program, opt.stationArgs, { cwd: bin, stdio: ['ignore', 'pipe', 'pipe'] });
    station.written = new Promise((resolve) => file.on('close', resolve));
    let open = 2;
    for (const stream of [station.proc.stdout, station.proc.stderr]) {
        stream.on('end', () => { if (--open === 0) file.end(); });
        eachLine(stream, (line) => {
            file.write(line + '\n');
            if (REBOOT_LINE.test(line) && !rebooting && !quitting) reboot(station);
        });
    }
    event('run', `station pid ${station.proc.pid} (output: ${shown(stationOut())})`);
    resetStages();
    return station;
}

async function reboot(station) {
    rebooting = true;
    event('run', 'the station reboots: on a PC the console ends it and starts it again');
    await stopChild('station', 6000);
    await station.written;
    rebooting = false;
    if (!quitting) startStation('a');
}

// ---- commands ----------------------------------------------------------------------------

function gunOf(text) {
    if (!/^\d{1,2}$/.test(text || '')) return 0;
    const g = Number(text);
    return g >= 1 && g <= opt.guns ? g : 0;
}

class Malformed extends Error {}

function need(cond, why) {
    if (!cond) throw new Malformed(why);
}

function run(line) {
    const raw = line.trim();
    if (!raw) return;
    const words = raw.split(/\s+/);
    const verb = words[0].toLowerCase();
    const n = words.length - 1;
    const gunWord = () => {
        const g = gunOf(words[1]);
        need(g, `${verb}: the gun is a number from 1 to ${opt.guns}`);
        return g;
    };
    let problem = '';
    try {
        switch (verb) {
        case 'help': need(n === 0, 'help takes nothing'); help(); return;
        case 'quit': need(n === 0, 'quit takes nothing'); quit(0); return;
        case 'plug': case 'unplug': {
            need(n === 1, `usage: ${verb} G`);
            problem = toModule(`${verb} ${gunWord()}`);
            break;
        }
        case 'card': {
            need(n === 2, 'usage: card G ID');
            const g = gunWord();
            need(ID_TAG.test(words[2]), 'card: the ID is 1 to 20 characters without blanks');
            problem = toModule(`card ${g} ${words[2]}`);
            break;
        }
        case 'start': {
            need(n === 1 || n === 2, 'usage: start G [IDTAG]');
            const g = gunWord();
            const idTag = n === 2 ? words[2] : DEFAULT_ID_TAG;
            need(ID_TAG.test(idTag), 'start: the idTag is 1 to 20 characters without blanks');
            problem = csAvailable();
            if (!problem) callStation('RemoteStartTransaction', { connectorId: g, idTag }, fields([['connector', g], ['idTag', idTag]]));
            break;
        }
        case 'stop': {
            need(n === 1, 'usage: stop G');
            const g = gunWord();
            const tx = transactions.get(g);
            problem = csAvailable() || (tx === undefined ? `gun ${g} has no transaction` : '');
            if (!problem) callStation('RemoteStopTransaction', { transactionId: tx }, fields([['transactionId', tx], ['gun', g]]));
            break;
        }
        case 'config': {
            need(n <= 1, 'usage: config [KEY]');
            need(n === 0 || KEY.test(words[1]), 'config: the key is 1 to 50 characters');
            problem = csAvailable();
            if (!problem) {
                callStation('GetConfiguration', n ? { key: [words[1]] } : {}, n ? `key=${words[1]}` : 'every key');
            }
            break;
        }
        case 'set': {
            need(n >= 2, 'usage: set KEY VALUE');
            need(KEY.test(words[1]), 'set: the key is 1 to 50 characters');
            // The value is the rest of the line, as typed.
            const value = raw.slice(raw.indexOf(words[1], words[0].length) + words[1].length).trim();
            need(value.length <= 500, 'set: the value is at most 500 characters');
            problem = csAvailable();
            if (!problem) callStation('ChangeConfiguration', { key: words[1], value }, fields([['key', words[1]], ['value', value]]));
            break;
        }
        case 'reset': {
            need(n === 1 && /^(soft|hard)$/i.test(words[1]), 'usage: reset soft|hard');
            const type = words[1].toLowerCase() === 'soft' ? 'Soft' : 'Hard';
            problem = csAvailable();
            if (!problem) callStation('Reset', { type }, `type=${type}`);
            break;
        }
        case 'offline': {
            need(n === 1 && /^\d{1,4}$/.test(words[1]) && Number(words[1]) >= 1 && Number(words[1]) <= 3600,
                'usage: offline SECONDS (1..3600)');
            problem = offlineTimer ? 'the central system is already offline' : '';
            if (!problem) goOffline(Number(words[1]));
            break;
        }
        case 'call': {
            need(n >= 1 && ACTION.test(words[1]), 'usage: call ACTION [JSON], e.g. call TriggerMessage {"requestedMessage":"Heartbeat"}');
            // The payload is the rest of the line, as typed.
            const text = raw.slice(raw.indexOf(words[1], words[0].length) + words[1].length).trim();
            let params = {};
            if (text) {
                try { params = JSON.parse(text); } catch (err) { throw new Malformed(`call: the payload is not JSON (${err.message})`); }
            }
            need(params !== null && typeof params === 'object' && !Array.isArray(params), 'call: the payload is a JSON object');
            problem = csAvailable();
            if (!problem) callStation(words[1], params, JSON.stringify(params), true);
            break;
        }
        case 'value': {
            need(n === 1 || n === 3, 'usage: value G|pile [NAME NUMBER], or value help');
            need(words[1] === 'help' ? n === 1 : words[1] === 'pile' || gunOf(words[1]),
                `value: the gun is a number from 1 to ${opt.guns}, or pile`);
            need(n === 1 || /^[a-z-]{1,20}$/.test(words[2]), 'value: the name is a word (value help lists them)');
            need(n === 1 || /^-?\d{1,6}(\.\d{1,3})?$/.test(words[3]), 'value: the number is like 12 or 3.85');
            problem = toModule(words.join(' '));
            break;
        }
        case 'starting': {
            need(n === 1 && /^\d{1,3}$/.test(words[1]) && Number(words[1]) <= 120, 'usage: starting SECONDS (0..120)');
            problem = toModule(`starting ${Number(words[1])}`);
            break;
        }
        case 'accept': {
            need(n === 1 && ID_TAG.test(words[1]), 'usage: accept ID (1 to 20 characters without blanks)');
            accepted.add(words[1]);
            event('run', `the central system accepts ${words[1]}`);
            break;
        }
        default:
            throw new Malformed(`unknown command "${verb}"`);
        }
    } catch (e) {
        if (!(e instanceof Malformed)) throw e;
        print(`error: ${e.message}`);
        print(`commands: ${COMMANDS}`);
        return;
    }
    if (problem) print(`error: ${problem}`);
}

// ---- start ---------------------------------------------------------------------------------

function main() {
    fs.mkdirSync(logDir, { recursive: true });

    startCentralSystem();
    event('run', `central system pid ${cs.proc.pid} on ws://127.0.0.1:${opt.csPort}/ (${opt.protocol}) ` +
        `(log: ${shown(path.join(logDir, 'central-system.log'))})`);

    const modemTool = path.join(opt.build, 'tools/tcu-fake-modem');
    if (fs.existsSync(modemTool)) {
        const out = fs.openSync(path.join(logDir, 'modem.out'), 'w');
        const modem = startChild('fake modem', modemTool,
            ['--link', path.join(process.env.TCU_BOARD_ROOT || path.join(opt.run, 'board'), 'dev/ttyUSB2')],
            { stdio: ['ignore', out, out] });
        fs.closeSync(out);
        event('run', `fake modem pid ${modem.proc.pid}`);
    }

    moduleSim = startChild('module simulator', path.join(opt.build, 'tools/tcu-module-sim'),
        ['--port', String(opt.modulePort), '--guns', String(opt.guns), '--control'],
        { stdio: ['pipe', 'pipe', 'pipe'] });
    moduleSim.proc.stdin.on('error', () => {});
    eachLine(moduleSim.proc.stdout, (line) => {
        event('module', line);
        if (/^connected to the station\b/.test(line)) stage('module link up');
    });
    eachLine(moduleSim.proc.stderr, (line) => event('module', line));
    event('run', `module simulator pid ${moduleSim.proc.pid} on port ${opt.modulePort}, ${opt.guns} guns, unplugged`);

    startStation('w');
    print('type help for the commands');

    rl.on('line', (line) => {
        if (quitting) return;
        run(line);
        if (interactive && !quitting) rl.prompt();
    });
    // The end of the input (a pipe, or Ctrl-D) ends the run like quit.
    rl.on('close', () => quit(0));
    rl.on('SIGINT', () => quit(0));
    for (const s of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(s, () => quit(0));
    // A terminal or pipe that went away, or a fault here, still ends every
    // process started.
    process.stdout.on('error', () => quit(1));
    process.on('uncaughtException', (e) => {
        process.stderr.write(`tcu-console: ${e && e.stack ? e.stack : e}\n`);
        quit(1);
    });
    if (interactive) rl.prompt();
}

main();
