#pragma once
// The grid section of the smoke window: builds a three-section grid with headers and a folder outline over the
// window, drives them, prints one line per check and answers whether all held.
class QWidget;

bool runCollectionSection(QWidget& window);
