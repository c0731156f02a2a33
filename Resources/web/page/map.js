// The map page: a world base drawn from the atlas (always, offline), road or satellite tiles over it when the program
// names their templates, one picture pin per located file, grouped into clusters that show their first member's
// picture and their count. A click on a pin or a cluster hands the ids of its files to the program. The program may
// drive the view (halcyraSetRegion, halcyraSetMapType); with "fit=0" it sets the first view itself.
(function () {
  'use strict';
  var params = new URLSearchParams(location.hash.slice(1));
  var map = L.map('map', { worldCopyJump: true, minZoom: 1, maxZoom: 18, zoomControl: params.get('controls') !== '0' })
    .setView([30, 110], 3);

  // Rings that cross the 180° meridian are made continuous (longitudes beyond ±180), a ring around a pole is closed
  // along the pole, and a polygon reaching beyond ±180 gets a copy shifted by 360°, so no line crosses the map.
  function unwrapRing(ring) {
    var out = [ring[0].slice()];
    for (var i = 1; i < ring.length; ++i) {
      var lon = ring[i][0], prev = out[i - 1][0];
      while (lon - prev > 180) lon -= 360;
      while (lon - prev < -180) lon += 360;
      out.push([lon, ring[i][1]]);
    }
    var first = out[0], last = out[out.length - 1];
    if (Math.abs(last[0] - first[0]) > 180) {
      var sum = 0;
      out.forEach(function (p) { sum += p[1]; });
      var pole = sum < 0 ? -90 : 90;
      out.push([last[0], pole], [first[0], pole], first.slice());
    }
    return out;
  }
  function wrapSafePolygons(geometry) {
    var polys = geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.type === 'MultiPolygon' ? geometry.coordinates : [];
    var out = [];
    polys.forEach(function (poly) {
      var rings = poly.map(unwrapRing);
      out.push(rings);
      var min = Infinity, max = -Infinity;
      rings[0].forEach(function (p) { min = Math.min(min, p[0]); max = Math.max(max, p[0]); });
      [max > 180 ? -360 : 0, min < -180 ? 360 : 0].forEach(function (shift) {
        if (shift) out.push(rings.map(function (r) { return r.map(function (p) { return [p[0] + shift, p[1]]; }); }));
      });
    });
    return { type: 'MultiPolygon', coordinates: out };
  }

  // Base layers: the atlas in the map type's colours, in a pane of its own under the tiles, so that it shows
  // wherever a tile has not come (yet, or at all: offline, or the tile service gone); and the type's tiles when the
  // program names their template.
  map.createPane('atlas').style.zIndex = 150;  // the tile pane is at 200
  var templates = { road: params.get('tiles') || '', satellite: params.get('satellite') || '' };
  var styles = {
    road: { sea: '#aad3df', style: { color: '#9a9a9a', weight: 0.6, fillColor: '#f2efe9', fillOpacity: 1 } },
    satellite: { sea: '#1d3557', style: { color: '#2f4a2a', weight: 0.6, fillColor: '#4f6b3c', fillOpacity: 1 } }
  };
  var tileLayer = null, atlasLayer = null, land = null, mapType = 'road';
  function showMapType() {
    if (tileLayer) { map.removeLayer(tileLayer); tileLayer = null; }
    if (atlasLayer) { map.removeLayer(atlasLayer); atlasLayer = null; }
    var template = templates[mapType];
    document.getElementById('map').style.background = styles[mapType].sea;
    if (template) {
      tileLayer = L.tileLayer(template, { attribution: params.get('attribution') || '', maxZoom: 18 }).addTo(map);
    }
    if (land) {
      atlasLayer = L.geoJSON(land, { style: styles[mapType].style, interactive: false, pane: 'atlas' }).addTo(map);
    }
  }
  window.halcyraSetMapType = function (type) {
    mapType = type === 'satellite' ? 'satellite' : 'road';
    showMapType();
    return mapType;
  };
  // The atlas is fetched, read and drawn once the pins show (or there are none): the pins come first.
  var pinsAdded = false, pinsShown, pinsDone = new Promise(function (resolve) { pinsShown = resolve; });
  // The atlas reader is a deferred script: it runs only once the document is parsed, which on a busy machine can be
  // after the atlas has come. Deferred scripts have all run when DOMContentLoaded fires.
  var scriptsRun = new Promise(function (resolve) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve, { once: true });
    else resolve();
  });
  Promise.all([pinsDone.then(function () { return fetch('countries-110m.json'); }).then(function (r) { return r.json(); }),
               scriptsRun]).then(function (done) {
    var atlas = done[0];
    // After the clusters have been drawn: when the page is idle, or after 300 ms at the latest.
    if (window.requestIdleCallback) requestIdleCallback(function () { drawAtlas(atlas); }, { timeout: 300 });
    else setTimeout(function () { drawAtlas(atlas); }, 0);
  }).catch(function () {});
  function drawAtlas(atlas) {
    if (typeof topojson === 'undefined') return;  // the reader failed to load: the page goes without a base
    var countries = topojson.feature(atlas, atlas.objects.countries);
    // The world three times side by side, so that a view across the 180th meridian shows land on both sides.
    land = { type: 'FeatureCollection', features: countries.features.map(function (f) {
      var safe = wrapSafePolygons(f.geometry), copies = [];
      [-360, 0, 360].forEach(function (shift) {
        safe.coordinates.forEach(function (poly) {
          copies.push(poly.map(function (r) { return r.map(function (p) { return [p[0] + shift, p[1]]; }); }));
        });
      });
      return { type: 'Feature', properties: f.properties, geometry: { type: 'MultiPolygon', coordinates: copies } };
    }) };
    showMapType();
  }
  showMapType();

  var bridge = null;
  function send(ids) {
    if (bridge) bridge.annotationsClicked(ids);
    window.halcyraClicked = ids;  // read back by tests
  }
  if (typeof QWebChannel !== 'undefined' && window.qt && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) { bridge = channel.objects.bridge; });
  }

  // A pin is its picture (94 x 97, drawn by the program), its point 40 px below the picture's centre; a cluster
  // shows its first member's picture with the count in white over it.
  function pinIcon(id, count) {
    var html = '<img src="thumbnail?annotationID=' + encodeURIComponent(id) + '" width="94" height="97" alt="">';
    if (count !== null) html += '<div class="count">' + count + '</div>';
    return L.divIcon({ className: count !== null ? 'pin cluster' : 'pin', html: html, iconSize: [94, 97], iconAnchor: [47, 88] });
  }
  // A pin makes its picture element only when it is first drawn: most pins are only ever inside a cluster.
  var Pin = L.Marker.extend({
    _initIcon: function () {
      if (!this._pinIcon) this._pinIcon = this.options.icon = pinIcon(this.options.halcyraId, null);
      L.Marker.prototype._initIcon.call(this);
    }
  });
  var clusters = L.markerClusterGroup({
    showCoverageOnHover: false, zoomToBoundsOnClick: false, spiderfyOnMaxZoom: false, chunkedLoading: true,
    chunkProgress: function (done, total) { if (pinsAdded && done === total) pinsShown(); },
    maxClusterRadius: 90,
    iconCreateFunction: function (cluster) {
      var members = cluster.getAllChildMarkers();
      return pinIcon(members[0].options.halcyraId, String(members.length));
    }
  });
  clusters.on('clusterclick', function (e) {
    send(e.layer.getAllChildMarkers().map(function (m) { return m.options.halcyraId; }));
  });
  clusters.on('click', function (e) { send([e.layer.options.halcyraId]); });
  map.addLayer(clusters);

  // The view as a centre and spans in degrees; setting one fits the map to it.
  window.halcyraSetRegion = function (lat, lon, latDelta, lonDelta, animated) {
    var bounds = L.latLngBounds([lat - latDelta / 2, lon - lonDelta / 2], [lat + latDelta / 2, lon + lonDelta / 2]);
    map.fitBounds(bounds, { animate: !!animated });
    return 'ok';
  };
  window.halcyraRegion = function () {
    var b = map.getBounds(), c = map.getCenter();
    return JSON.stringify({ lat: c.lat, lon: c.lng, latDelta: b.getNorth() - b.getSouth(), lonDelta: b.getEast() - b.getWest(),
                            zoom: map.getZoom() });
  };

  // The first view: all pins, unless the program sets it ("fit=0"); it may still ask for the pins later.
  var pinBounds = null, fitWanted = params.get('fit') !== '0';
  function fitPins() {
    if (pinBounds) map.fitBounds(pinBounds.pad(0.3), { maxZoom: 6 });
  }
  window.halcyraFitPins = function () {
    fitWanted = true;
    fitPins();
    return 'ok';
  };
  window.halcyraPinCount = 0;
  window.halcyraReady = false;
  // The pins in the page's own form of the list (columns: id, lat, lon, title), asked for by the page's head already
  // (preloaded while the scripts load). The first view is set before the pins go in, so that the clusters show as
  // soon as the first of them are placed.
  fetch('list?form=pins').then(function (r) { return r.json(); }).then(function (pins) {
    if (Array.isArray(pins)) {  // a server answering the plain list of objects
      pins = { id: pins.map(function (a) { return a.id; }), lat: pins.map(function (a) { return a.lat; }),
               lon: pins.map(function (a) { return a.lon; }), title: pins.map(function (a) { return a.title; }) };
    }
    var ids = pins.id || [], lat = pins.lat, lon = pins.lon, title = pins.title, n = ids.length;
    // The view first (its zoom runs while the pins are made and placed).
    if (n) {
      var south = Infinity, north = -Infinity, west = Infinity, east = -Infinity;
      for (var j = 0; j < n; ++j) {
        south = Math.min(south, lat[j]); north = Math.max(north, lat[j]);
        west = Math.min(west, lon[j]); east = Math.max(east, lon[j]);
      }
      pinBounds = L.latLngBounds([south, west], [north, east]);
    }
    if (fitWanted) fitPins();
    var markers = new Array(n);
    for (var i = 0; i < n; ++i) markers[i] = new Pin([lat[i], lon[i]], { halcyraId: ids[i], title: title[i] });
    pinsAdded = true;
    clusters.addLayers(markers);
    window.halcyraPinCount = markers.length;
    window.halcyraReady = true;
  }).catch(function () { pinsShown(); });
  // Tests: the shown clusters as [count, picture's id, first member's id]; a click on the first cluster or pin.
  window.halcyraClusters = function () {
    var out = [];
    clusters._featureGroup.eachLayer(function (layer) {
      if (!layer.getAllChildMarkers) return;
      var el = layer.getElement && layer.getElement();
      var img = el && el.querySelector('img'), label = el && el.querySelector('.count');
      out.push({ count: label ? label.textContent : '', picture: img ? decodeURIComponent(img.getAttribute('src').split('=')[1]) : '',
                 first: layer.getAllChildMarkers()[0].options.halcyraId, color: label ? getComputedStyle(label).color : '' });
    });
    return JSON.stringify(out);
  };
  // Tests: segments of the drawn base that jump more than 180 degrees of longitude away from the poles (a line
  // across the whole map), the number of polygons drawn, whether the base is drawn and lies under the tiles, and
  // the tiles loaded.
  window.halcyraAtlasCheck = function () {
    var jumps = 0, polygons = 0;
    if (land) land.features.forEach(function (f) {
      f.geometry.coordinates.forEach(function (poly) {
        ++polygons;
        poly.forEach(function (ring) {
          for (var i = 1; i < ring.length; ++i)
            if (Math.abs(ring[i][0] - ring[i - 1][0]) > 180 && Math.abs(ring[i][1]) < 90) ++jumps;
        });
      });
    });
    var underTiles = +map.getPane('atlas').style.zIndex < +getComputedStyle(map.getPane('tilePane')).zIndex;
    return JSON.stringify({ jumps: jumps, polygons: polygons, drawn: !!atlasLayer, underTiles: underTiles,
                            tiles: document.querySelectorAll('img.leaflet-tile-loaded').length });
  };
  window.halcyraClickFirst = function () {
    var el = document.querySelector('.leaflet-marker-icon.pin');
    if (!el) return 0;
    el.click();
    return 1;
  };
})();
