// The online match's link in the browser: two pages meet in a room through
// MQTT brokers, where they exchange the descriptions of their connections
// (docs/signalling.md; the messages in signal.mjs), then everything of ours
// goes straight from page to page over WebRTC data channels created alike
// on both sides of each connection: an unreliable, unordered one for the
// inputs (a lost packet is repeated by the next one anyway; retransmitting
// would only delay the newer ones), a reliable, ordered one for the packets
// that must arrive, and an unreliable one on which the two pages pair.
// Bundled by tools/web.sh into korrin-online.js, which the page
// (web/online.js) loads only when online play is chosen;
// web/library/link.js hands its events to the game (web/link_web.cpp).
//
// Nothing of the pairing waits for a reliable message: one lost at the start
// of a connection is sent again only after seconds. So the pages say who
// they are on the pairing channel, again and again until answered.
//
// Nor does it hang on one connection: a datagram lost as a connection sets up
// its encryption and its channels is sent again only after a second or more,
// then two, then four (a connection through TURN at 10 % loss took 6 s to
// come up now and then). So the host offers each joining page two
// independent connections at once, and they pair on the first that answers.
import mqtt from 'mqtt';
import {
  CONNECT_TIMEOUT_MS,
  EARLY_PACKETS_KEPT,
  HANDSHAKE_REPEAT_MS,
  UNSENT_LIMIT_BYTES,
} from '../numbers.js';
import { CONNECTIONS, decode, encode, newPeerId, roomKey, roomTopic, SILENT } from './signal.mjs';

// Without a broker within this time, nobody could ever find the room.
const BROKER_WAIT_MS = 10000;
// The public brokers when neither the address nor online.json names any.
export const DEFAULT_BROKERS = [
  'wss://test.mosquitto.org:8081/mqtt',
  'wss://broker.emqx.io:8084/mqtt',
  'wss://public:public@public.cloud.shiftr.io',
  'wss://broker-cn.emqx.io:8084/mqtt',
];
const DEFAULT_ICE_SERVERS = [
  'stun:stun.l.google.com:19302',
  'stun:stun1.l.google.com:19302',
  'stun:stun2.l.google.com:19302',
  'stun:stun.cloudflare.com:3478',
].map((urls) => ({ urls }));
// A broker that dropped us is tried again after this long.
const BROKER_AGAIN_MS = 1000;
// A joining page knocks this often until a host offers, for as long as
// the game waits for a match.
const KNOCK_AGAIN_MS = 1000;
const JOIN_LIMIT_MS = CONNECT_TIMEOUT_MS;
// A connection not up within this time is given up: its other side left,
// or no path was found.
const CONNECT_LIMIT_MS = 15000;
// The connections a page makes at once (two for each other side: the
// player, eight watchers and one to turn away): a flood of knocks or
// candidates costs no more.
const CONNECTIONS_AT_ONCE = 20;
// A connection's candidates that come before its description wait for it.
const EARLY_CANDIDATES_KEPT = 64;
// Channels both sides create with the same ids, so no offer is needed for them.
const GAME_CHANNEL = { negotiated: true, id: 100, ordered: false, maxRetransmits: 0 };
const SURE_CHANNEL = { negotiated: true, id: 101, ordered: true };
const PAIR_CHANNEL = { negotiated: true, id: 102, ordered: false, maxRetransmits: 0 };
// How often a joining page asks again while the host has not answered (as
// often as the game repeats its handshake): a lost question costs this much,
// at a few bytes each time.
const ASK_AGAIN_MS = HANDSHAKE_REPEAT_MS;
// How often the round trip and the byte counts are read from the connection.
const STATS_INTERVAL_MS = 250;

// What happened, in the order of the game's LinkEvent (src/net/link.h).
export const EVENT = {
  connected: 1,
  received: 2,
  disconnected: 3,
  lost: 4,
  refused: 5,
  watching: 6,
  watcherCame: 7,
  watcherSaid: 8,
  watcherLeft: 9,
};

// What the link tells the page beside the game's events (openLink's onNews):
// a connection to another page is being made, or one failed (the page knows
// whether a match had begun on it).
export const NEWS = { connecting: 'connecting', failed: 'failed' };

// The pairing: a joining page asks "join PAGE" (PAGE: its own random name, the
// same on all its connections); the host answers welcome to the first page
// that asks (also when it asks again), watching to a page that asks once the
// host has its player or its match began, or that asks "watch PAGE" (it
// watches the match), busy to a watcher more than the match takes.
const JOIN = 'join ',
  WATCH = 'watch ',
  WELCOME = 'welcome',
  WATCHING = 'watching',
  BUSY = 'busy';
const PAGE_NAME = crypto.getRandomValues(new Uint32Array(2)).join('-');

// Resolves to the link once a broker has answered; rejects with the reason
// (to complete "Cannot host: " or "Cannot join: ") otherwise.
export async function openLink({ hosting, room, brokers, rtcConfig, onNews }) {
  const link = new RoomLink(hosting, onNews);
  const signalling = new RoomSignalling({
    link,
    room,
    rtcConfig: { iceServers: DEFAULT_ICE_SERVERS, ...rtcConfig },
  });
  link.rooms = [signalling];
  if (!(await signalling.open(brokers.length > 0 ? brokers : DEFAULT_BROKERS))) {
    link.leave();
    throw new Error(`no signalling server answered within ${BROKER_WAIT_MS / 1000} s`);
  }
  return link;
}

// One page in a room: its brokers, the messages it reads and writes there,
// and its connections to the other sides until they are up (exported for
// tests/web/test_signalling.mjs, which gives it brokers and connections of its
// own making). The host offers; a joining page knocks and answers.
export class RoomSignalling {
  constructor({
    link,
    room,
    rtcConfig,
    connectBroker = mqtt.connect,
    PeerConnection = globalThis.RTCPeerConnection,
  }) {
    this.link = link;
    this.hosting = link.hosting;
    this.room = room;
    this.rtcConfig = rtcConfig;
    this.connectBroker = connectBroker;
    this.PeerConnection = PeerConnection;
    this.self = newPeerId();
    this.brokers = []; // the MQTT clients
    this.connections = new Map(); // `${side} ${conn}` -> its connection's state
    this.refusals = new Map(); // refusal -> how many
    this.reading = Promise.resolve(); // messages are read in the order they came
    this.knocking = null; // (the joining page's) the timer that knocks again
    this.knockUntil = Infinity;
  }

  // Connects to every broker; true once one has taken our subscription,
  // false if none did within BROKER_WAIT_MS.
  async open(urls) {
    [this.topic, this.key] = await Promise.all([roomTopic(this.room), roomKey(this.room)]);
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(false), BROKER_WAIT_MS);
      const subscribed = (broker) => {
        clearTimeout(timer);
        resolve(true);
        this.subscribed(broker);
      };
      for (const url of urls) this.connect(url, subscribed);
    });
  }

  connect(url, subscribed) {
    let broker;
    try {
      broker = this.connectBroker(url, {
        clientId: `korrin-${newPeerId()}`,
        protocolVersion: 4,
        clean: true,
        resubscribe: false,
        queueQoSZero: false,
        connectTimeout: BROKER_WAIT_MS,
        reconnectPeriod: BROKER_AGAIN_MS,
      });
    } catch (error) {
      console.error(`korrin-tavrel: signalling: ${url}: ${error.message}`);
      return;
    }
    this.brokers.push(broker);
    let complained = false; // a broker that stays away is said once
    broker.on('error', (error) => {
      if (!complained) console.error(`korrin-tavrel: signalling: ${url}: ${error.message}`);
      complained = true;
    });
    broker.on('connect', () =>
      broker.subscribe(this.topic, { qos: 0 }, (error) => error || subscribed(broker)),
    );
    broker.on('message', (topic, payload) => {
      this.reading = this.reading
        .then(() => this.read(payload))
        .catch((error) => {
          console.error(`korrin-tavrel: signalling: ${error.message}`); // and the next message is read as ever
        });
    });
  }

  // On each subscription, also after a broker came back: a host says it is
  // here, a joining page that has no offer knocks.
  subscribed(broker) {
    if (this.hosting) this.send({ type: 'here' }, [broker]);
    else if (this.knockUntil === Infinity) this.startKnocking();
    else if (this.knocking) this.knock();
  }

  startKnocking() {
    this.knockUntil = Date.now() + JOIN_LIMIT_MS;
    this.knocking = setInterval(() => this.knock(), KNOCK_AGAIN_MS);
    this.knock();
  }

  knock() {
    if (Date.now() < this.knockUntil) this.send({ type: 'knock', role: 'join' });
    else this.stopKnocking();
  }

  stopKnocking() {
    clearInterval(this.knocking);
    this.knocking = null;
  }

  // Sealed, to every broker that is connected (or those given).
  async send(fields, brokers = this.brokers) {
    const payload = await encode(this.key, {
      type: fields.type,
      room: this.room,
      from: this.self,
      ...fields,
    });
    for (const broker of brokers)
      if (broker.connected) broker.publish(this.topic, payload, { qos: 0, retain: false });
  }

  async read(payload) {
    const { message, refused } = await decode(this.key, this.room, this.self, payload);
    if (refused) {
      this.refuse(refused);
      return;
    }
    const { type, from } = message;
    if (this.hosting) {
      if (type === 'knock' && (message.role === 'join' || message.role === 'watch')) this.offerTo(from);
      else if (type === 'answer') await this.takeAnswer(message);
      else if (type === 'candidate') this.takeCandidate(message);
    } else if (type === 'here') {
      if (this.knocking) this.knock();
    } else if (type === 'offer') {
      await this.answer(message);
    } else if (type === 'candidate') {
      this.takeCandidate(message);
    }
  }

  // Counted; the first of each kind said on the console.
  refuse(refusal) {
    const count = (this.refusals.get(refusal) ?? 0) + 1;
    this.refusals.set(refusal, count);
    if (count === 1 && !SILENT.has(refusal))
      console.error(`korrin-tavrel: signalling: refused a message: ${refusal}`);
  }

  // (The host's) two connections to a joining page that knocked, offered;
  // the offers again to one that knocks again, for each not answered yet.
  offerTo(side) {
    const offered = [...this.connections.values()].filter((connection) => connection.side === side);
    if (offered.length > 0) {
      for (const { sdp, described, conn } of offered)
        if (sdp && !described) this.send({ type: 'offer', to: side, conn, sdp });
      return;
    }
    if (this.connections.size + CONNECTIONS > CONNECTIONS_AT_ONCE) return;
    for (let conn = 0; conn < CONNECTIONS; ++conn) this.offer(this.newConnection(side, conn));
  }

  // The offer holds the channels' media: they are made first.
  async offer(connection) {
    const { pc, side, conn } = connection;
    this.link.meet(pc);
    try {
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      connection.sdp = offer.sdp;
      this.send({ type: 'offer', to: side, conn, sdp: offer.sdp });
    } catch (error) {
      this.fail(connection, `offer: ${error.message}`);
    }
  }

  async takeAnswer({ from, conn, sdp }) {
    const connection = this.connections.get(`${from} ${conn}`);
    if (!connection?.sdp || connection.described) return;
    await this.describe(connection, { type: 'answer', sdp });
  }

  // (The joining page's) each offer answered once, and the same offer again
  // with the same answer again.
  async answer({ from, conn, sdp }) {
    let connection = this.connections.get(`${from} ${conn}`);
    if (connection?.sdp) {
      if (connection.sdp === sdp && connection.answer)
        this.send({ type: 'answer', to: from, conn, sdp: connection.answer });
      return;
    }
    connection ??= this.newConnection(from, conn);
    if (!connection) return;
    this.stopKnocking();
    connection.sdp = sdp;
    if (!(await this.describe(connection, { type: 'offer', sdp }))) return;
    this.link.meet(connection.pc);
    try {
      const answer = await connection.pc.createAnswer();
      await connection.pc.setLocalDescription(answer);
      connection.answer = answer.sdp;
      this.send({ type: 'answer', to: from, conn, sdp: answer.sdp });
    } catch (error) {
      this.fail(connection, `answer: ${error.message}`);
    }
  }

  // The other side's description set, then its candidates that came before it.
  async describe(connection, description) {
    try {
      await connection.pc.setRemoteDescription(description);
    } catch (error) {
      this.fail(connection, `${description.type}: ${error.message}`);
      return false;
    }
    connection.described = true;
    for (const candidate of connection.early.splice(0)) this.addCandidate(connection, candidate);
    return true;
  }

  // A joining page keeps the candidates of an offer not heard yet (a broker
  // may hand them over first); a host those of its own connections only.
  takeCandidate({ from, conn, candidate, mid }) {
    const connection =
      this.connections.get(`${from} ${conn}`) ?? (this.hosting ? null : this.newConnection(from, conn));
    if (!connection || connection.heard.has(candidate)) return;
    connection.heard.add(candidate);
    if (connection.described) this.addCandidate(connection, { candidate, sdpMid: mid });
    else if (connection.early.length < EARLY_CANDIDATES_KEPT)
      connection.early.push({ candidate, sdpMid: mid });
  }

  addCandidate(connection, candidate) {
    connection.pc.addIceCandidate(candidate).catch((error) => {
      console.error(`korrin-tavrel: signalling: a candidate refused: ${error.message}`);
    });
  }

  // A connection to `side`, null if there are enough already. It ends when it
  // fails, is closed, or is not up in time; its candidates go to `side` as
  // they are found.
  newConnection(side, conn) {
    if (this.connections.size >= CONNECTIONS_AT_ONCE) return null;
    const pc = new this.PeerConnection(this.rtcConfig);
    const connection = {
      side,
      conn,
      pc,
      sdp: null,
      answer: null,
      described: false,
      early: [],
      heard: new Set(),
    };
    this.connections.set(`${side} ${conn}`, connection);
    let mid = '0';
    pc.addEventListener('icecandidate', ({ candidate }) => {
      mid = candidate?.sdpMid ?? mid;
      this.send({ type: 'candidate', to: side, conn, candidate: candidate?.candidate ?? '', mid });
    });
    pc.addEventListener('connectionstatechange', () => {
      if (pc.connectionState === 'connected') clearTimeout(connection.limit);
      else if (pc.connectionState === 'failed') this.end(connection);
    });
    connection.limit = setTimeout(() => this.end(connection), CONNECT_LIMIT_MS);
    return connection;
  }

  fail(connection, reason) {
    console.error(`korrin-tavrel: signalling: ${reason}`);
    this.end(connection);
  }

  end(connection) {
    const key = `${connection.side} ${connection.conn}`;
    if (this.connections.get(key) !== connection) return;
    this.connections.delete(key);
    clearTimeout(connection.limit);
    connection.pc.close();
    this.link.lose(connection.pc);
  }

  // A connection the link ended itself (a watcher dropped): closed, and its
  // place is free for another side (a connection closed here fails never).
  close(pc) {
    const connection = [...this.connections.values()].find((made) => made.pc === pc);
    if (connection) this.end(connection);
  }

  leave() {
    this.stopKnocking();
    [...this.connections.values()].forEach((connection) => this.end(connection));
    this.brokers.forEach((broker) => broker.end(true));
  }
}

// Sends on a channel that is open; an unreliable packet behind
// UNSENT_LIMIT_BYTES waiting to leave is dropped, as if lost.
function sendOn(channel, bytes, reliable) {
  if (channel?.readyState !== 'open' || (!reliable && channel.bufferedAmount >= UNSENT_LIMIT_BYTES)) return;
  channel.send(bytes);
}

// The pairing and the packets of one page (exported for tests/web/test_link.mjs).
export class RoomLink {
  constructor(hosting, onNews, pageName = PAGE_NAME) {
    this.rooms = []; // the signalling in the room (RoomSignalling)
    this.hosting = hosting;
    this.onNews = onNews;
    this.events = []; // {type, data}, taken by the game one at a time
    this.player = null; // the connection to the other game, once paired
    this.pageName = pageName; // (the joining page's) who asks
    this.playerPage = null; // (the host's) the player's page name
    this.spent = false; // (the host's) a match began: nobody else is welcome
    this.paired = false; // the channels to the player are open, and the game knows
    this.refused = false; // (the joining page's) the host has a player already
    this.watched = false; // (the joining page's) the host took it as a watcher
    this.watchers = new Map(); // (the host's) connection -> {id, page, announced}
    this.nextWatcher = 0;
    this.meetings = new Map(); // connection -> {channels, early packets, asking timer}
    this.roundTripMs = 0;
    this.bytesSent = 0;
    this.bytesReceived = 0;
    this.statsTimer = setInterval(() => this.readStats(), STATS_INTERVAL_MS);
  }

  meet(connection) {
    const channels = {
      game: connection.createDataChannel('game', GAME_CHANNEL),
      sure: connection.createDataChannel('sure', SURE_CHANNEL),
      pair: connection.createDataChannel('pair', PAIR_CHANNEL),
    };
    const meeting = { channels, early: [], asking: null };
    this.meetings.set(connection, meeting);
    for (const channel of Object.values(channels)) {
      channel.binaryType = 'arraybuffer';
      channel.onopen = () => this.announceIfReady(connection);
      channel.onclose = () => this.lose(connection);
    }
    channels.game.onmessage = channels.sure.onmessage = (message) =>
      this.receive(connection, new Uint8Array(message.data));
    channels.pair.onmessage = (message) => this.hear(connection, message.data);
    if (!this.hosting) {
      channels.pair.addEventListener('open', () => {
        meeting.asking = setInterval(() => this.ask(meeting), ASK_AGAIN_MS);
        this.ask(meeting);
      });
    }
    if (this.player === null) this.onNews?.(NEWS.connecting);
  }

  ask(meeting) {
    if (this.player !== null)
      clearInterval(meeting.asking); // paired on another connection
    else if (meeting.channels.pair.readyState === 'open') meeting.channels.pair.send(JOIN + this.pageName);
  }

  hear(connection, message) {
    const meeting = this.meetings.get(connection);
    if (!meeting) return;
    if (this.hosting) {
      const watcher = message.startsWith(WATCH);
      if (!message.startsWith(JOIN) && !watcher) return;
      const page = message.slice(watcher ? WATCH.length : JOIN.length);
      if (watcher || ((this.player !== null || this.spent) && page !== this.playerPage)) {
        this.takeWatcher(connection, page);
        return;
      }
      if (this.player === null && !this.spent) {
        this.player = connection;
        this.playerPage = page;
        this.announceIfReady(connection);
      }
      // The player's page may have a second connection to us: it is paired
      // on the first, and hears nothing on this one.
      if (this.player === connection) meeting.channels.pair.send(WELCOME);
      else if (page !== this.playerPage) meeting.channels.pair.send(BUSY);
      return;
    }
    if (message !== WELCOME && message !== WATCHING && message !== BUSY) return; // another joining page
    clearInterval(meeting.asking);
    if (message === BUSY && connection === this.player && this.watched && !this.refused) {
      // One watcher too many: the host closes the connection too.
      this.refused = true;
      this.events.push({ type: EVENT.refused });
      this.forget(connection);
      this.player = null;
      this.paired = false;
      return;
    }
    if (this.player !== null || this.refused) return;
    if (message === BUSY) {
      this.refused = true; // said once, though each connection hears it
      this.events.push({ type: EVENT.refused });
      return;
    }
    this.player = connection;
    this.watched = message === WATCHING;
    this.announceIfReady(connection);
  }

  // (The host's) a page that watches, on the first connection it asked on;
  // its other connection hears nothing.
  takeWatcher(connection, page) {
    const known = [...this.watchers].find(([, watcher]) => watcher.page === page);
    if (known && known[0] !== connection) return;
    this.meetings.get(connection).channels.pair.send(WATCHING);
    if (known) return;
    this.watchers.set(connection, { id: this.nextWatcher++, page, announced: false });
    this.announceIfReady(connection);
  }

  watcherOf(id) {
    return [...this.watchers].find(([, watcher]) => watcher.id === id)?.[0];
  }

  sendToWatcher(id, bytes) {
    const connection = this.watcherOf(id);
    sendOn(connection && this.meetings.get(connection)?.channels.game, bytes, false);
  }

  // Ends a watcher's connection; one too many hears busy first.
  dropWatcher(id, turnedAway) {
    const connection = this.watcherOf(id);
    if (!connection) return;
    if (turnedAway) this.meetings.get(connection)?.channels.pair.send(BUSY);
    this.watchers.delete(connection);
    this.forget(connection);
    this.rooms.forEach((room) => room.close(connection));
  }

  // The other side's first packets may come before this side has paired
  // (the answer that pairs travels on another channel): they wait for it.
  receive(connection, data) {
    const watcher = this.watchers.get(connection);
    if (watcher?.announced) {
      this.events.push({ type: EVENT.watcherSaid, data, watcher: watcher.id });
      return;
    }
    if (connection === this.player && this.paired) {
      this.events.push({ type: EVENT.received, data });
      return;
    }
    const meeting = this.meetings.get(connection);
    if (meeting && meeting.early.length < EARLY_PACKETS_KEPT) meeting.early.push(data);
  }

  // The game hears of its player once the channels to it are open.
  announceIfReady(connection) {
    const meeting = this.meetings.get(connection);
    const watcher = this.watchers.get(connection);
    const newPlayer = connection === this.player && !this.paired;
    if (!meeting || !(newPlayer || (watcher && !watcher.announced))) return;
    if (Object.values(meeting.channels).some((channel) => channel.readyState !== 'open')) return;
    if (watcher) {
      watcher.announced = true;
      this.events.push({ type: EVENT.watcherCame, watcher: watcher.id });
      for (const data of meeting.early.splice(0))
        this.events.push({ type: EVENT.watcherSaid, data, watcher: watcher.id });
      return;
    }
    this.paired = true;
    this.events.push({ type: this.watched ? EVENT.watching : EVENT.connected });
    for (const data of meeting.early.splice(0)) this.events.push({ type: EVENT.received, data });
  }

  // Ends a meeting: its questions, its channels. False if it had ended.
  forget(connection) {
    const meeting = this.meetings.get(connection);
    if (!meeting) return false;
    this.meetings.delete(connection);
    clearInterval(meeting.asking);
    Object.values(meeting.channels).forEach((channel) => channel.close());
    return true;
  }

  lose(connection) {
    if (!this.forget(connection)) return;
    const watcher = this.watchers.get(connection);
    if (watcher) {
      this.watchers.delete(connection);
      if (watcher.announced) this.events.push({ type: EVENT.watcherLeft, watcher: watcher.id });
      return;
    }
    if (connection !== this.player) {
      if (this.player === null && this.meetings.size === 0) this.onNews?.(NEWS.failed);
      return;
    }
    if (this.paired) this.events.push({ type: EVENT.disconnected });
    this.onNews?.(NEWS.failed);
    this.player = null;
    this.playerPage = null;
    this.paired = false;
  }

  // The page says so once a match began: the room is spent, also after the
  // match, while the game-over picture stays.
  spend() {
    this.spent = true;
  }

  get connected() {
    return this.player !== null && this.paired;
  }

  send(bytes, reliable) {
    if (!this.connected) return;
    const { channels } = this.meetings.get(this.player);
    sendOn(reliable ? channels.sure : channels.game, bytes, reliable);
  }

  // Closes the channels to the player once what is queued has left (waiting
  // at most waitMs); the room stays open for another player, until leave().
  // With 0, at once.
  async disconnect(waitMs) {
    const connection = this.player;
    const meeting = this.meetings.get(connection);
    if (!meeting) return;
    if (waitMs > 0) {
      const { game, sure } = meeting.channels;
      const deadline = Date.now() + waitMs;
      const leaving = () =>
        sure.readyState === 'open' && Date.now() < deadline && game.bufferedAmount + sure.bufferedAmount > 0;
      while (leaving()) await new Promise((resolve) => setTimeout(resolve, 1));
      const timeLeft = new Promise((resolve) => setTimeout(resolve, Math.max(0, deadline - Date.now())));
      await Promise.race([this.readStats(), timeLeft]);
    }
    // A goodbye of our own is no news for the game nor the page.
    this.forget(connection);
    this.player = null;
    this.playerPage = null;
    this.paired = false;
  }

  leave() {
    clearInterval(this.statsTimer);
    this.onNews = null; // the connections that close now are no news
    this.rooms.forEach((room) => room.leave());
  }

  // The player's connection's smoothed round trip, and its bytes (all its
  // channels and the encryption included) as the
  // sum over its candidate pairs: Chromium and Firefox both count them there.
  async readStats() {
    const connection = this.player;
    if (!connection) return;
    const report = await connection.getStats();
    let sent = 0,
      received = 0;
    report.forEach((entry) => {
      if (entry.type !== 'candidate-pair') return;
      sent += entry.bytesSent ?? 0;
      received += entry.bytesReceived ?? 0;
      if (entry.nominated && entry.state === 'succeeded') {
        const roundTrip =
          entry.currentRoundTripTime ??
          (entry.responsesReceived > 0 ? entry.totalRoundTripTime / entry.responsesReceived : undefined);
        if (roundTrip !== undefined) this.roundTripMs = Math.round(roundTrip * 1000);
      }
    });
    this.bytesSent = Math.max(this.bytesSent, sent);
    this.bytesReceived = Math.max(this.bytesReceived, received);
  }
}
