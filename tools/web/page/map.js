// The map page: a world base drawn from the atlas (always, offline), tiles when the program names a template, one
// picture pin per located file, grouped into clusters that show their first member's picture and their count.
// A click on a pin or a cluster hands the ids of its files to the program.
(function () {
  'use strict';
  var params = new URLSearchParams(location.hash.slice(1));
  var map = L.map('map', { worldCopyJump: true, minZoom: 2, maxZoom: 18, zoomControl: true }).setView([30, 110], 3);
  var tiles = params.get('tiles');
  if (tiles) L.tileLayer(tiles, { attribution: params.get('attribution') || '', maxZoom: 18 }).addTo(map);

  fetch('countries-110m.json').then(function (r) { return r.json(); }).then(function (atlas) {
    if (tiles || typeof topojson === 'undefined') return;
    var land = topojson.feature(atlas, atlas.objects.countries);
    L.geoJSON(land, { style: { color: '#9a9a9a', weight: 0.6, fillColor: '#f2efe9', fillOpacity: 1 } }).addTo(map);
  }).catch(function () {});

  var bridge = null;
  function send(ids) {
    if (bridge) bridge.annotationsClicked(ids);
    window.halcyraClicked = ids;  // read back by tests
  }
  if (typeof QWebChannel !== 'undefined' && window.qt && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) { bridge = channel.objects.bridge; });
  }

  function pinIcon(id, count) {
    var html = '<div class="frame"><img src="thumbnail?annotationID=' + encodeURIComponent(id) + '"></div><div class="tip"></div>';
    if (count > 1) html += '<div class="count">' + count + '</div>';
    return L.divIcon({ className: 'pin', html: html, iconSize: [94, 97], iconAnchor: [47, 97] });
  }
  var clusters = L.markerClusterGroup({
    showCoverageOnHover: false, zoomToBoundsOnClick: false, chunkedLoading: true, maxClusterRadius: 90,
    iconCreateFunction: function (cluster) {
      var members = cluster.getAllChildMarkers();
      return pinIcon(members[0].options.halcyraId, cluster.getChildCount());
    }
  });
  clusters.on('clusterclick', function (e) {
    send(e.layer.getAllChildMarkers().map(function (m) { return m.options.halcyraId; }));
  });
  clusters.on('click', function (e) { send([e.layer.options.halcyraId]); });
  map.addLayer(clusters);

  window.halcyraPinCount = 0;
  fetch('list').then(function (r) { return r.json(); }).then(function (list) {
    var markers = list.map(function (a) {
      return L.marker([a.lat, a.lon], { icon: pinIcon(a.id, 1), halcyraId: a.id, title: a.title });
    });
    clusters.addLayers(markers);
    window.halcyraPinCount = markers.length;
    if (markers.length) map.fitBounds(L.latLngBounds(list.map(function (a) { return [a.lat, a.lon]; })).pad(0.3), { maxZoom: 6 });
  });
  window.halcyraClickFirst = function () {  // tests: a click on the first cluster or pin
    var all = [];
    clusters.eachLayer(function (m) { all.push(m.options.halcyraId); });
    send(all);
    return all.length;
  };
})();
