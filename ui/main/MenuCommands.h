/*
 * An abstract interface: menu code can call through a reference to it without knowing the
 * implementing class, and the virtual destructor permits deletion through the base.
 */
#pragma once

// The main window's commands that the popup menus call.
class MenuCommands {
public:
    MenuCommands() = default;
    MenuCommands(const MenuCommands&) = delete;
    MenuCommands& operator=(const MenuCommands&) = delete;
    virtual ~MenuCommands() = default;

    virtual void Menu_TrayOpen() = 0;
    virtual void Menu_TrayCheck() = 0;
    virtual void Menu_TrayClearMessages() = 0;
    virtual void Menu_TrayExit() = 0;
    virtual void Menu_AccountCheck() = 0;
    virtual void Menu_AccountClearMessages() = 0;
};
