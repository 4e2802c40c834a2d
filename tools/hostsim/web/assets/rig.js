'use strict';
// The rig's page: draws the server's picture of the devices, keeps its LEDs
// in step with the event stream, and sends the buttons' actions.
(() => {
  const leds = new Map();  // ledId -> {color, client}
  let devicesText = '';
  let pressed = null;      // {device, key, element}
  let events = 0;

  const $ = (id) => document.getElementById(id);

  // The simulator prints the address with its token; a reload of this tab
  // without it finds it here.
  const token = (() => {
    const given = new URLSearchParams(location.search).get('token');
    if (given) sessionStorage.setItem('hexlume-token', given);
    return given || sessionStorage.getItem('hexlume-token') || '';
  })();
  let source = null;

  function deny() {
    if (source) source.close();
    $('denied').hidden = false;
    document.querySelector('main').hidden = true;
    $('connection').textContent = 'no access';
    $('connection').className = 'badge off';
    document.body.dataset.denied = 'true';
  }

  async function request(path, options) {
    const response = await fetch(path, { ...options, headers: { 'X-Hexlume-Token': token } });
    if (response.status === 403) deny();
    return response;
  }

  function report(text) { $('report').textContent = text.trim(); }

  async function act(action, params) {
    try {
      const response = await request('/api/' + action, { method: 'POST', body: new URLSearchParams(params) });
      report(await response.text());
    } catch (e) {
      report(action + ': ' + e);
    }
  }

  function paint(id) {
    const element = $('led-' + id);
    const led = leds.get(id);
    if (!element || !led) return;
    element.setAttribute('fill', led.color);
    element.dataset.client = String(led.client);
    // The key's label follows its rectangle; dark on light keys, as drawn.
    const label = element.nextElementSibling;
    if (label && label.tagName === 'text') {
      const value = parseInt(led.color.slice(1), 16);
      const luma = 299 * (value >> 16) + 587 * ((value >> 8) & 255) + 114 * (value & 255);
      label.classList.toggle('dark', luma > 128 * 1000);
    }
  }

  function applyLeds(list) {
    for (const [id, color, client] of list) {
      leds.set(id, { color, client });
      paint(id);
    }
  }

  async function loadPicture() {
    const response = await request('/devices.svg');
    if (!response.ok) return;
    $('rig').innerHTML = await response.text();
    for (const id of leds.keys()) paint(id);
  }

  function showDevices(devices) {
    const list = $('devices');
    list.textContent = '';
    devices.forEach((device, index) => {
      const item = document.createElement('li');
      item.className = device.plugged ? '' : 'unplugged';
      const name = document.createElement('span');
      name.textContent = index + ': ' + device.model;
      const button = document.createElement('button');
      button.type = 'button';
      button.id = 'plug-' + index;
      button.textContent = device.plugged ? 'Unplug' : 'Plug';
      button.addEventListener('click', () => act(device.plugged ? 'unplug' : 'plug', { device: index }));
      item.append(name, button);
      list.append(item);
    });
  }

  function showClients(clients) {
    const body = $('clients').tBodies[0];
    body.textContent = '';
    for (const c of clients) {
      const row = body.insertRow();
      const subscriptions = [c.keys ? 'keys' : '', c.events ? 'events' : ''].filter(Boolean).join(', ') || '-';
      for (const text of [c.client, c.processId || '?', c.priority, c.control ? 'yes' : '', subscriptions]) {
        row.insertCell().textContent = String(text);
      }
    }
  }

  function showLog(log, replace) {
    const list = $('log');
    if (replace) list.textContent = '';
    for (const r of log.requests) {
      const item = document.createElement('li');
      const client = document.createElement('span');
      client.className = 'client';
      client.textContent = r.client + ' ';
      item.append(client, document.createTextNode(r.text));
      item.title = r.text;
      list.append(item);
    }
    while (list.children.length > 40) list.firstChild.remove();
    list.scrollTop = list.scrollHeight;
  }

  function showReplay(replay) {
    $('replay').hidden = !replay.active;
    if (replay.active) {
      $('position').textContent = 'frame ' + replay.frame + ' of ' + replay.frames +
        ' (' + (replay.timeMs / 1000).toFixed(2) + ' s)' + (replay.playing ? ', playing' : '');
    }
    $('controls').hidden = replay.active;
    // A recording holds no clients.
    $('clients').closest('section').hidden = replay.active;
  }

  async function applyState(state) {
    $('host').textContent = state.replay.active ? 'replay' : (state.running ? 'host running' : 'host stopped');
    const text = JSON.stringify(state.devices);
    applyLeds(state.leds);
    if (text !== devicesText) {
      devicesText = text;
      showDevices(state.devices);
      await loadPicture();
    }
    showClients(state.clients);
    showLog(state.log, true);
    showReplay(state.replay);
  }

  function applyChanges(changes) {
    if (changes.leds) applyLeds(changes.leds);
    if (changes.clients) showClients(changes.clients);
    if (changes.log) showLog(changes.log, false);
    if (changes.replay) showReplay(changes.replay);
  }

  function counted(handler) {
    return (message) => {
      events += 1;
      document.body.dataset.events = String(events);
      handler(JSON.parse(message.data));
    };
  }

  function connect() {
    source = new EventSource('/events?token=' + encodeURIComponent(token));
    source.addEventListener('open', () => { $('connection').textContent = 'live'; $('connection').className = 'badge'; });
    source.addEventListener('error', () => {
      $('connection').textContent = 'reconnecting';
      $('connection').className = 'badge off';
      // An event stream does not tell why it failed: a refused token, or a
      // simulator gone for now.
      request('/api/state').catch(() => {});
    });
    source.addEventListener('state', counted(async (state) => {
      await applyState(state);
      document.body.dataset.ready = 'true';
    }));
    source.addEventListener('changes', counted(applyChanges));
  }

  function ledOf(target) {
    return target instanceof Element ? target.closest('rect.led') : null;
  }

  function release() {
    if (!pressed) return;
    pressed.element.classList.remove('pressed');
    act('key', { device: pressed.device, key: pressed.key, state: 'up' });
    pressed = null;
  }

  function bindPointer() {
    const rig = $('rig');
    rig.addEventListener('mousedown', (event) => {
      const led = ledOf(event.target);
      if (!led || !led.dataset.key || event.button !== 0) return;
      event.preventDefault();
      const device = led.closest('g.device').id.replace('device-', '');
      pressed = { device, key: led.dataset.key, element: led };
      led.classList.add('pressed');
      act('key', { device, key: led.dataset.key, state: 'down' });
    });
    window.addEventListener('mouseup', release);
    window.addEventListener('blur', release);
    const tooltip = $('tooltip');
    rig.addEventListener('mousemove', (event) => {
      const led = ledOf(event.target);
      if (!led) { tooltip.hidden = true; return; }
      const id = Number(led.id.replace('led-', ''));
      const state = leds.get(id) || { color: led.getAttribute('fill'), client: 0 };
      tooltip.textContent = 'LED ' + id + (led.dataset.key ? ' ' + led.dataset.key : '') + '\n' +
        state.color + '\n' + (state.client ? 'client ' + state.client + "'s layer" : 'no client');
      tooltip.style.left = (event.clientX + 14) + 'px';
      tooltip.style.top = (event.clientY + 14) + 'px';
      tooltip.hidden = false;
    });
    rig.addEventListener('mouseleave', () => { tooltip.hidden = true; });
  }

  function bindControls() {
    $('fault').addEventListener('submit', (event) => {
      event.preventDefault();
      const params = { kind: $('fault-kind').value, client: $('fault-client').value || '0' };
      if (params.kind === 'delay') params.ms = $('fault-ms').value || '0';
      act('fault', params);
    });
    $('fault-clear').addEventListener('click', () => act('fault', { kind: 'clear' }));
    $('restart').addEventListener('click', () => act('restart', {}));
    for (const name of ['play', 'pause', 'step']) $(name).addEventListener('click', () => act(name, {}));
  }

  bindPointer();
  bindControls();
  if (token) connect(); else deny();
})();
