insert into m47.Pruefmittel (id, Bezeichnung) values (1, 'Messschieber 150 mm')
