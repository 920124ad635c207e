// Window positions and menu check marks kept by a settings handler: positions in the per-user
// registry under "<base key><Windows...>\", one value per window and screen width; check marks in
// section "Menus" of the settings file.
#pragma once

class QAction;
class QWidget;
class TregHandler;

void SaveWinPos(const TregHandler &handler, QWidget *form);
// Restores a stored position (no value: the window is centred), never onto a place no screen shows.
void GetWinPos(const TregHandler &handler, QWidget *form);
void MenuReadSetting(const TregHandler &handler, QAction *item);
void MenuWriteSetting(TregHandler &handler, const QAction *item);
