// Station map: rover marker, search circle, 50 km and 100 km rings, legend and
// one dot with a name label per station of stationsModel.
import QtQml 2.2
import QtQuick 2.7
import QtLocation 5.5
import QtPositioning 5.2

Rectangle {
    id: baseStationMap
    anchors.fill: parent
    border.width: 1
    border.color: "black"
    color: "#f2efe6"  // land, under the offline outline

    property double latFromC: 0
    property double lonFromC: 0
    property double radiusFromC: 20000  // m

    signal stationClicked(string station)

    Plugin {
        id: mapPlugin
        name: "osm"
        PluginParameter { name: "osm.mapping.providersrepository.address"; value: mapProvidersRepository }
        PluginParameter { name: "osm.mapping.cache.directory"; value: mapCacheDirectory }
    }

    Map {
        id: map
        objectName: "map"
        anchors.fill: parent
        plugin: mapPlugin
        color: "transparent"
        center: QtPositioning.coordinate(latFromC, lonFromC)
        visibleRegion: QtPositioning.circle(marker.coordinate, radiusFromC * 1.2)
        gesture.enabled: true

        // Re-evaluates the visible region for a new size, and once the map is
        // ready (a region set before is dropped).
        function refreshRegion() {
            radiusFromC -= 0.001
            radiusFromC += 0.001
        }
        onWidthChanged: refreshRegion()
        onHeightChanged: refreshRegion()
        onMapReadyChanged: refreshRegion()

        // Offline outline (coasts and borders), below the circles; empty when
        // tiles are given. Made at once when the document loads (a
        // MapItemView would add its thousands of polylines over seconds).
        Instantiator {
            model: mapOutline
            delegate: MapPolyline {
                objectName: "outline"
                z: -1
                line.width: 1
                line.color: "#6b6b6b"
                Component.onCompleted: setPath(modelData)
            }
            onObjectAdded: map.addMapItem(object)
        }

        MapQuickItem {
            id: marker
            objectName: "marker"
            coordinate: QtPositioning.coordinate(latFromC, lonFromC)
            z: 1
            anchorPoint.x: markerBox.width / 2
            anchorPoint.y: (markerBox.height + markerImage.height) / 2
            sourceItem: Rectangle {
                id: markerBox
                width: markerImage.width * 2
                height: markerImage.height * 2
                color: "transparent"
                border.width: 0
                Image {
                    id: markerImage
                    anchors.centerIn: parent
                    source: "qrc:pic/marker.svg"
                    width: 24
                    height: 40
                    sourceSize.width: 24
                    sourceSize.height: 40
                }
            }
        }

        MapCircle {
            objectName: "searchCircle"
            center: marker.coordinate
            radius: radiusFromC
            color: "blue"
            opacity: 0.15
        }
        MapCircle {
            center: marker.coordinate
            radius: 50000
            color: "transparent"
            border.color: "lime"
            border.width: 2
            opacity: 0.8
        }
        MapCircle {
            center: marker.coordinate
            radius: 100000
            color: "transparent"
            border.color: "orange"
            border.width: 2
            opacity: 0.8
        }

        MapItemView {
            model: stationsModel
            delegate: MapQuickItem {
                coordinate: QtPositioning.coordinate(model_lat, model_lon)
                z: model_selected ? 1 : 0
                anchorPoint.x: stationItem.width / 2
                anchorPoint.y: dot.height / 2
                sourceItem: Item {
                    id: stationItem
                    width: Math.max(dot.width, labelBox.width)
                    height: dot.height + 2 + labelBox.height
                    Rectangle {
                        id: dot
                        objectName: "dot_" + model_name
                        width: 7
                        height: 7
                        radius: 3
                        anchors.horizontalCenter: parent.horizontalCenter
                        color: model_distance <= 50 ? "lime" : (model_distance <= 100 ? "orange" : "red")
                    }
                    Rectangle {
                        id: labelBox
                        objectName: "label_" + model_name
                        anchors.top: dot.bottom
                        anchors.topMargin: 2
                        anchors.horizontalCenter: dot.horizontalCenter
                        color: model_selected ? "yellow" : "white"
                        width: labelText.width + 3
                        height: labelText.height + 3
                        Text {
                            id: labelText
                            anchors.centerIn: parent
                            text: model_name
                            font.pointSize: model_selected ? 11 : 9
                        }
                    }
                    MouseArea {
                        anchors.top: dot.top
                        anchors.bottom: labelBox.bottom
                        anchors.left: labelBox.left
                        anchors.right: labelBox.right
                        onClicked: baseStationMap.stationClicked(model_name)
                    }
                }
            }
        }
    }

    Rectangle {
        id: legend
        objectName: "legend"
        anchors.top: parent.top
        anchors.right: parent.right
        color: "white"
        width: legendText.width + 4
        height: legendText.height + 2
        Text {
            id: legendText
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.RichText
            font.pointSize: 11
            text: qsTr("<table>"
                       + "<tr><td><b><font color=\"lime\">&#9679;</font></b></td><td>&lt;=</td><td align=\"right\">50km</td></tr>"
                       + "<tr><td><b><font color=\"orange\">&#9679;</font></b></td><td>&lt;=</td><td align=\"right\">100km</td></tr>"
                       + "<tr><td><b><font color=\"red\">&#9679;</font></b></td><td>&gt;</td><td align=\"right\">100km</td></tr>"
                       + "</table>")
        }
    }
}
