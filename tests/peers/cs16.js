#!/usr/bin/env node
// OCPP 1.6J (or OCPP 2.0.1) central system for the station's integration tests.
//
//   node cs16.js <port> [--lenient] [--protocol=ocpp2.0.1] [--ping-ms=<ms>]
//                [--tls-cert=<pem file> --tls-key=<pem file>]
//
// Listens on 127.0.0.1:<port> with strict schema validation (unless
// --lenient), both ways; with a certificate and key (options, or CS16_TLS_CERT
// and CS16_TLS_KEY in the environment) it listens with TLS (wss) instead of
// ws. --protocol=ocpp2.0.1 speaks the "ocpp2.0.1" sub-protocol with OCPP
// 2.0.1 default answers; the script lines are the same for both.
// Prints one JSON object per line on stdout for every event:
//   {"event":"listening","tls":..}, {"event":"connect","identity":..,"protocol":..},
//   {"event":"handshake","identity":..,"tls":..,"authorization":..}  every opening
//       handshake, with its Authorization header as received (null when absent)
//   {"event":"in","data":<raw text>}           every message received
//   {"event":"call","action":..,"params":..,"id":..}   every call handled
//   {"event":"invalid",..}   a strict validation failure (either direction)
//   {"event":"bad",..}       a message that broke the RPC framing
//   {"event":"disconnect","code":..}
//   {"event":"calling","tag":..,"action":..}   just before a scripted call is sent
// Every line also carries "t", the wall time in ms since the epoch.
// Lines on stdin script the answers (one JSON object per line):
//   {"cmd":"reply","action":"BootNotification","result":{..}}  ("$now" stands for the time)
//   {"cmd":"noreply","action":"Heartbeat"}
//   {"cmd":"replycount","action":"MeterValues","count":5}  the next 5 answered
//       with the default result, the later ones left unanswered
//   {"cmd":"error","action":"StatusNotification","code":"InternalError"}
//   {"cmd":"errorcount","action":"StopTransaction","count":2,"code":"InternalError"}
//       the next 2 calls answered with that CALLERROR, the later ones as before
//   {"cmd":"hold","action":"MeterValues"}   answers held back (each call printed
//       as usual) until {"cmd":"release","action":"MeterValues"} sends them all
//   {"cmd":"raw","text":"[2,\"1\",\"Foo\",{}]"}                  sent as is
//   {"cmd":"close"}
//   {"cmd":"sync"}   nothing; its ack follows every line printed before it
//   {"cmd":"call","action":"Reset","params":{..},"tag":"t1"}  a CALL of the central
//       system (strictly checked both ways); its answer is printed as
//       {"event":"result","tag":..,"action":..,"result":..} or
//       {"event":"callFailed","tag":..,"action":..,"code":..}
const { RPCServer, createRPCError, NOREPLY } = require('ocpp-rpc');
const readline = require('readline');

const port = Number(process.argv[2]);
const strict = !process.argv.includes('--lenient');

function option(name, envName) {
    const prefix = '--' + name + '=';
    const arg = process.argv.find((a) => a.startsWith(prefix));
    return arg ? arg.slice(prefix.length) : (process.env[envName] || '');
}
const tlsCert = option('tls-cert', 'CS16_TLS_CERT');
const tlsKey = option('tls-key', 'CS16_TLS_KEY');
const protocol = option('protocol', 'CS16_PROTOCOL') || 'ocpp1.6';
// WebSocket pings to the station this often (a link that carries something
// all the time); none by default. They only keep the link busy: a late pong
// never ends the link (ocpp-rpc's own keep-alive drops a station whose pong
// is later than the next ping, which a busy test machine can make it).
const pingMs = Number(option('ping-ms', 'CS16_PING_MS')) || 0;
if (!Number.isInteger(port) || port <= 0 || !tlsCert !== !tlsKey
    || (protocol !== 'ocpp1.6' && protocol !== 'ocpp2.0.1')) {
    process.stderr.write('usage: cs16.js <port> [--lenient] [--protocol=ocpp1.6|ocpp2.0.1]'
                         + ' [--tls-cert=<file> --tls-key=<file>]\n');
    process.exit(2);
}
const tls = Boolean(tlsCert);

// Every line carries the wall time it was printed at ("t", ms since the epoch,
// fractional), so a benchmark can time the station against other clocks.
function out(obj) {
    obj.t = Number((performance.timeOrigin + performance.now()).toFixed(3));
    process.stdout.write(JSON.stringify(obj) + '\n');
}

const script = new Map();   // action -> {kind, result|code}
const errorsLeft = new Map();   // action -> {left, code}: CALLERRORs before the script applies
const held = new Map();         // action -> answers waiting for a release, or undefined
let current = null;

function fill(value) {
    if (value === '$now') return new Date().toISOString();
    if (Array.isArray(value)) return value.map(fill);
    if (value && typeof value === 'object') {
        const o = {};
        for (const [k, v] of Object.entries(value)) o[k] = fill(v);
        return o;
    }
    return value;
}

function defaultResult16(action) {
    switch (action) {
    case 'BootNotification': return { status: 'Accepted', currentTime: '$now', interval: 300 };
    case 'Heartbeat': return { currentTime: '$now' };
    case 'Authorize': return { idTagInfo: { status: 'Accepted' } };
    case 'DataTransfer': return { status: 'Accepted' };
    default: return {};
    }
}

// The answers of OCPP 2.0.1 with required members; every other answer of a
// station request ({} for the notifications) has none.
function defaultResult201(action) {
    switch (action) {
    case 'BootNotification': return { status: 'Accepted', currentTime: '$now', interval: 300 };
    case 'Heartbeat': return { currentTime: '$now' };
    case 'Authorize': return { idTokenInfo: { status: 'Accepted' } };
    case 'DataTransfer': return { status: 'Accepted' };
    case 'Get15118EVCertificate': return { status: 'Accepted', exiResponse: '' };
    case 'GetCertificateStatus': return { status: 'Accepted' };
    case 'NotifyEVChargingNeeds': return { status: 'Accepted' };
    case 'NotifyEVChargingSchedule': return { status: 'Accepted' };
    case 'SignCertificate': return { status: 'Accepted' };
    default: return {};
    }
}
const defaultResult = protocol === 'ocpp2.0.1' ? defaultResult201 : defaultResult16;

const server = new RPCServer({ protocols: [protocol], strictMode: strict, pingIntervalMs: 0 });

// Every handshake is accepted; its credentials are shown for the test to judge.
server.auth((accept, reject, handshake) => {
    out({ event: 'handshake', identity: handshake.identity, tls,
          authorization: handshake.headers.authorization === undefined ? null : handshake.headers.authorization });
    accept();
});

server.on('client', (client) => {
    current = client;
    out({ event: 'connect', identity: client.identity, protocol: client.protocol });
    client.on('message', ({ message, outbound }) => {
        if (!outbound) out({ event: 'in', data: message.toString() });
    });
    client.on('strictValidationFailure', (e) => {
        out({ event: 'invalid', method: e.method, outbound: e.outbound, isCall: e.isCall,
              error: String(e.error && e.error.message) });
    });
    client.on('badMessage', (e) => {
        out({ event: 'bad', data: e.buffer ? e.buffer.toString() : '', error: String(e.error && e.error.message) });
    });
    const pings = pingMs > 0 ? setInterval(() => {
        try { client._ws.ping(); } catch (e) { /* the link is closing */ }
    }, pingMs) : null;
    client.on('close', ({ code }) => {
        if (pings) clearInterval(pings);
        out({ event: 'disconnect', code });
        if (current === client) current = null;
    });
    client.handle(({ method, params, messageId }) => {
        out({ event: 'call', action: method, params, id: messageId });
        const e = errorsLeft.get(method);
        if (e && e.left > 0) {
            e.left -= 1;
            throw createRPCError(e.code || 'InternalError', 'scripted error');
        }
        if (held.has(method)) {
            return new Promise((resolve, reject) => held.get(method).push(() => {
                try { resolve(answer(method)); } catch (err) { reject(err); }
            }));
        }
        return answer(method);
    });
});

// The scripted (or default) answer of a call.
function answer(method) {
    const s = script.get(method);
    if (s && s.kind === 'noreply') return NOREPLY;
    if (s && s.kind === 'replycount') {
        if (s.left <= 0) return NOREPLY;
        s.left -= 1;
        return fill(defaultResult(method));
    }
    if (s && s.kind === 'error') throw createRPCError(s.code || 'InternalError', 'scripted error');
    return fill(s && s.kind === 'reply' ? s.result : defaultResult(method));
}

server.on('error', (e) => out({ event: 'error', error: String(e && e.message) }));

readline.createInterface({ input: process.stdin }).on('line', (line) => {
    let c;
    try {
        c = JSON.parse(line);
    } catch (e) {
        out({ event: 'scriptError', line });
        return;
    }
    if (c.cmd === 'reply' || c.cmd === 'noreply' || c.cmd === 'error') {
        script.set(c.action, { kind: c.cmd, result: c.result, code: c.code });
    } else if (c.cmd === 'errorcount') {
        errorsLeft.set(c.action, { left: Number(c.count) || 0, code: c.code });
    } else if (c.cmd === 'hold') {
        if (!held.has(c.action)) held.set(c.action, []);
    } else if (c.cmd === 'release') {
        const waiting = held.get(c.action) || [];
        held.delete(c.action);
        waiting.forEach((send) => send());
    } else if (c.cmd === 'replycount') {
        script.set(c.action, { kind: c.cmd, left: Number(c.count) || 0 });
    } else if (c.cmd === 'raw' && current) {
        current.sendRaw(c.text);
    } else if (c.cmd === 'call' && current) {
        // A request of the central system, checked against the schemas both ways.
        out({ event: 'calling', tag: c.tag, action: c.action });
        current.call(c.action, c.params || {}).then(
            (result) => out({ event: 'result', tag: c.tag, action: c.action, result }),
            (e) => out({ event: 'callFailed', tag: c.tag, action: c.action,
                         code: String((e && (e.rpcErrorCode || e.code)) || ''), error: String(e && e.message) }));
    } else if (c.cmd === 'close' && current) {
        current.close({ code: 1000, force: true });
    }
    out({ event: 'ack', cmd: c.cmd });
}).on('close', () => process.exit(0));

function listenTls() {
    const https = require('https');
    const fs = require('fs');
    const httpsServer = https.createServer({ cert: fs.readFileSync(tlsCert), key: fs.readFileSync(tlsKey) });
    httpsServer.on('upgrade', server.handleUpgrade);
    return new Promise((resolve, reject) => {
        httpsServer.once('error', reject);
        httpsServer.listen(port, '127.0.0.1', resolve);
    });
}

(tls ? listenTls() : server.listen(port, '127.0.0.1'))
    .then(() => out({ event: 'listening', port, strict, tls, protocol }))
    .catch((e) => { out({ event: 'error', error: String(e && e.message) }); process.exit(1); });
