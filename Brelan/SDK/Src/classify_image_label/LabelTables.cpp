#include "Brelan/SDK/Src/classify_image_label/LabelTables.h"

namespace bsdk {

// String literals, not std::string: nothing to build at load or destroy at exit while another thread still labels.
const std::array<std::string_view, kImageLabelClassCount> kImageLabelNames = {
    "猫",  // 0 cat
    "狗",  // 1 dog
    "兔",  // 2 rabbit
    "鸟",  // 3 bird
    "鱼",  // 4 fish
    "动物",  // 5 animal
    "宝宝",  // 6 baby
    "儿童",  // 7 children
    "人像",  // 8 portrait
    "自拍",  // 9 selfie
    "合影",  // 10 group photo
    "人群",  // 11 crowd
    "美食/菜肴",  // 12 food, dishes
    "零食",  // 13 snacks
    "甜品",  // 14 desserts
    "饮料",  // 15 drinks
    "水果",  // 16 fruit
    "酒",  // 17 alcohol
    "树",  // 18 tree
    "花",  // 19 flower
    "草/草地",  // 20 grass, lawn
    "盆栽",  // 21 potted plant
    "海",  // 22 sea
    "海滩",  // 23 beach
    "江河湖泊",  // 24 rivers and lakes
    "瀑布",  // 25 waterfall
    "园林/公园",  // 26 garden, park
    "丛林",  // 27 jungle
    "沙漠/戈壁",  // 28 desert
    "天空/云",  // 29 sky, clouds
    "日出日落",  // 30 sunrise and sunset
    "冰川/雪景",  // 31 glacier, snow
    "山",  // 32 mountain
    "路/街道/巷",  // 33 road, street, alley
    "农田",  // 34 farmland
    "桥",  // 35 bridge
    "夜景",  // 36 night scene
    "大厦",  // 37 tall building
    "房子",  // 38 house
    "商场",  // 39 shopping mall
    "图书馆",  // 40 library
    "博物馆",  // 41 museum
    "游乐场",  // 42 amusement park
    "餐厅",  // 43 restaurant
    "停车场",  // 44 car park
    "机场",  // 45 airport
    "车站",  // 46 station
    "教堂",  // 47 church
    "寺庙",  // 48 temple
    "广场",  // 49 square
    "运动场",  // 50 sports ground
    "雕塑",  // 51 sculpture
    "建筑",  // 52 architecture
    "客厅",  // 53 living room
    "浴室",  // 54 bathroom
    "厨房",  // 55 kitchen
    "卧室",  // 56 bedroom
    "沙发",  // 57 sofa
    "桌椅",  // 58 tables and chairs
    "汽车",  // 59 car
    "地铁",  // 60 underground railway
    "飞机",  // 61 aeroplane
    "火车",  // 62 train
    "船",  // 63 boat
    "自行车",  // 64 bicycle
    "文本",  // 65 text
    "书",  // 66 book
    "名片",  // 67 business card
    "证件",  // 68 identity document
    "二维码",  // 69 QR code
    "截图",  // 70 screenshot
    "绘画/动漫",  // 71 painting, comics
    "包",  // 72 bag
    "衣服",  // 73 clothes
    "鞋",  // 74 shoes
    "玩具",  // 75 toys
    "化妆品/护肤品",  // 76 cosmetics, skin care
    "聚会",  // 77 party
    "运动",  // 78 sport
    "发布会",  // 79 press conference
    "演唱会",  // 80 concert
};

const std::array<float, kImageLabelClassCount> kImageLabelThresholds = {
    0.6f, 0.3f, 0.8f, 0.7f, 0.2f, 0.9f, 0.75f, 0.8f, 0.85f,  // 0..8
    0.8f, 0.9f, 0.9f, 0.55f, 0.15f, 0.7f, 0.8f, 0.8f, 0.9f,  // 9..17
    0.85f, 0.8f, 0.7f, 0.7f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f,  // 18..26
    0.8f, 0.8f, 0.9f, 0.75f, 0.8f, 0.8f, 0.9f, 0.9f, 0.9f,  // 27..35
    0.35f, 0.9f, 0.85f, 0.9f, 0.5f, 0.9f, 0.6f, 0.75f, 0.65f,  // 36..44
    0.75f, 0.85f, 0.9f, 0.45f, 0.75f, 0.9f, 0.9f, 0.75f, 0.75f,  // 45..53
    0.65f, 0.8f, 0.55f, 0.55f, 0.8f, 0.9f, 0.85f, 0.85f, 0.75f,  // 54..62
    0.9f, 0.6f, 0.75f, 0.65f, 0.8f, 0.6f, 0.85f, 0.9f, 0.75f,  // 63..71
    0.8f, 0.9f, 0.75f, 0.7f, 0.6f, 0.8f, 0.85f, 0.5f, 0.85f,  // 72..80
};

}  // namespace bsdk
